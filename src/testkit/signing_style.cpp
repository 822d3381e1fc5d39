#include "testkit/signing_style.h"

#include <cstdio>
#include <cstring>

#include "format/byte_order.h"
#include "format/record_walk.h"
#include "format/task_record.h"

namespace sign {

namespace {

std::string at(const record_walker::record& rec) {
  char text[64];
  std::snprintf(text, sizeof text, "record %02X at offset %lld", rec.tag,
                static_cast<long long>(rec.position));
  return text;
}

// The header block's lines, which the IGC verifier folds into the CRC registers of the
// header record.
bool header_block_line(const uint8_t* text, size_t n) {
  static const char* const kKeys[] = {"HFFXA", "HFPLT", "HFGTY", "HFGID",
                                      "HFDTM", "HFCID", "HFCCL", "HFGPS"};
  for (const char* key : kKeys)
    if (n >= 5 && std::memcmp(text, key, 5) == 0) return true;
  return false;
}

}  // namespace

std::string style_fault(const std::vector<uint8_t>& file, bool rsa) {
  if (file.size() < 256 + 10) return "too short for a binary flight file";
  memory_walker walk(file.data(), file.size(), file.data() + file.size() - 256,
                     padding_mode::each_byte);
  record_walker::record rec;
  const char* method = rsa ? "an RSA signature" : "a CRC signature";
  while (walk.next(&rec) && rec.complete) {
    const uint8_t* p = rec.payload();
    const uint8_t tag = rec.tag;
    // The signing itself refuses a file that already has a signature.
    if (tag == TAG_END || tag == TAG_RSA_SIGNATURE || tag == TAG_CRC_SIGNATURE) return "";
    if (rsa) {
      if (tag == TAG_PADDING)
        return at(rec) + ": padding, which " + method +
               " digests but no IGC line carries; leave it out";
      if (tag == TAG_HEADER)
        return at(rec) + ": header record; for " + method +
               " write the header lines as text records (HFPLTPILOT:... and the others)";
      if (tag == TAG_EVENT)
        return at(rec) + ": event record; for " + method +
               " write each event as a text record (E line)";
      if (tag == TAG_CLASS_TEXT)
        return at(rec) + ": class text record; for " + method +
               " write the class as a text record (HFCCLCOMPETITIONCLASS:...)";
      if (!is_text_tag(tag) && !is_known_tag(tag))
        return at(rec) + ": unknown record, which " + method +
               " cannot cover in both forms; leave it out";
    } else if (tag >= TAG_TEXT_FIRST && tag <= TAG_TEXT_LAST) {
      if (header_block_line(p, rec.length))
        return at(rec) + ": header line as a text record; for " + method +
               " write the header block as a header record";
      if (rec.length >= 1 && p[0] == 'E')
        return at(rec) + ": event line as a text record; for " + method +
               " write it as an event record";
    }
    switch (tag) {
      case TAG_START:
        if (p[8] == 0) return at(rec) + ": flight number 0; number the flights from 1";
        break;
      case TAG_FIX_MASK:
      case TAG_K_MASK: {
        const uint16_t mask = be16(p + 2);
        if (mask & 0x8000) return at(rec) + ": mask bit 15 set; leave that extension out";
        if (mask == 0) return at(rec) + ": mask without extensions; leave the record out";
        break;
      }
      case TAG_K_DATA:
        if (p[0] >= 128)
          return at(rec) + ": K data offset " + std::to_string(p[0]) + "; keep offsets below 128";
        break;
      case TAG_TASK: {
        int last = -1, first = -1;
        const uint8_t* use = p + TASK_POINT_USE;
        for (int i = 0; i < TASK_POINTS; ++i) {
          if (!use[i]) continue;
          if (first < 0) first = i;
          last = i;
        }
        for (int i = 0; i < TASK_POINTS; ++i) {
          if (!use[i]) continue;
          // A single point is the last one: the IGC verifier flags it 2.
          const int want = i == last ? 2 : i == first ? 3 : 1;
          if (use[i] != want)
            return at(rec) + ": task point " + std::to_string(i + 1) + " flagged " +
                   std::to_string(use[i]) +
                   "; flag the first point 3, the last 2 (a single point too), the others 1";
        }
        break;
      }
      default:
        break;
    }
  }
  return "no end record before the decrypt table";
}

}  // namespace sign
