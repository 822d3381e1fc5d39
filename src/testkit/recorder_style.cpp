#include "testkit/recorder_style.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "format/recognise.h"
#include "format/record_walk.h"
#include "testkit/flight_writer.h"
#include "testkit/reader_oracle.h"
#include "testkit/sign.h"
#include "testkit/signing_style.h"
#include "vali/md5.h"
#include "vali/verify.h"
#include "vali/verify_igc.h"

namespace {

// The bytes of a style, taken in turn; zeros once they run out.
class byte_source {
 public:
  byte_source(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t u16() { return u8() << 8 | u8(); }
  uint32_t u32() { return u16() << 16 | u16(); }
  // A value in lo..hi from the next four bytes.
  int64_t within(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(u32() % static_cast<uint64_t>(hi - lo + 1));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Receives the records the IGC verifier re-encodes: what it digests, in order.
void collect_digested(void* context, igc_record_kind kind, const uint8_t* bytes, size_t n,
                      uint64_t) {
  auto& out = *static_cast<std::vector<uint8_t>*>(context);
  if (kind == igc_record_kind::restart) return out.clear();
  out.insert(out.end(), bytes, bytes + n);
}

FILE* open_bytes(const void* data, size_t size) {
  FILE* f = std::tmpfile();
  if (!f) return nullptr;
  std::fwrite(data, 1, size, f);
  std::rewind(f);
  return f;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size())
    s.replace(p, from.size(), to);
  return s;
}

bool good(Verdict v) { return v == Verdict::rsa_ok || v == Verdict::crc_ok; }

std::string verdict_text(Verdict v, const verdict_reason& why) {
  return "verdict " + std::to_string(verdict_code(v)) + " (rule " +
         std::to_string(static_cast<int>(why.rule)) + " at " + std::to_string(why.at) + ")";
}

// The first register of the IGC file that differs from the binary file's, -1 for none. The
// header, class and event lines of an RSA-signed flight are text records, which the binary
// side does not fold into registers 0, 7 and 9.
int differing_register(const uint8_t* igc, const uint8_t* binary, bool rsa) {
  for (int r = 0; r < 11; ++r)
    if (igc[r] != binary[r] && !(rsa && (r == 0 || r == 7 || r == 9))) return r;
  return -1;
}

}  // namespace

recorder_style style_from_bytes(const uint8_t* data, size_t size) {
  byte_source in(data, size);
  recorder_style s;
  sample_options& o = s.flight;
  o.keep_fixes = false;
  o.seed = in.u32();
  const bool rsa = (in.u8() & 1) == 0;
  o.style = rsa ? signing_style::rsa : signing_style::crc;
  switch (in.u8() % 4) {  // the built-in key, or a key of the ring of 192, 320 or 480 bits
    case 0:
      s.key = -1;
      break;
    default: {
      const uint32_t ring = in.u8() % 3;
      s.key = static_cast<int16_t>(ring << 12 | in.u16() % 333);
    }
  }
  o.clock = in.u8() & 1 ? recorder_clock::starts_again : recorder_clock::counts_on;
  // Short flights, an hour or two, and flights longer than a day with sparse fixes.
  switch (in.u8() % 4) {
    case 0:
      o.duration_s = static_cast<uint32_t>(in.within(1, 600));
      break;
    case 1:
      o.duration_s = static_cast<uint32_t>(in.within(600, 3600));
      break;
    case 2:
      o.duration_s = static_cast<uint32_t>(in.within(3600, 4 * 3600));
      o.fix_interval_s = static_cast<uint16_t>(in.within(2, 8));
      break;
    default:
      o.duration_s = static_cast<uint32_t>(in.within(86400, 3 * 86400));
      o.fix_interval_s = static_cast<uint16_t>(in.within(20, 60));
      break;
  }
  // The count at the first fix: any time of day, just before midnight, or (a clock that
  // counted on) days later up to the top of the signed 32-bit range.
  int64_t start = 0;
  switch (in.u8() % 4) {
    case 0:
      start = in.within(0, 86399);
      break;
    case 1:
      start = 86400 - in.within(1, 4000);
      break;
    case 2:
      start = in.within(86400, 40 * 86400);
      break;
    default:
      start = in.within(86400, INT32_MAX - 3 * 86400);
      break;
  }
  if (o.clock == recorder_clock::starts_again) start %= 86400;
  o.start_time = static_cast<int32_t>(start);
  o.fix_mask = static_cast<uint16_t>(in.u16() & 0x7FFF);
  o.k_mask = static_cast<uint16_t>(in.u16() & 0x7FFF);
  o.k_interval_s = static_cast<uint16_t>(in.u8() % 90);
  o.flight_number = static_cast<uint8_t>(in.u8());
  o.class_index = static_cast<uint8_t>(in.u8() % 8);
  o.task_points = static_cast<uint8_t>(in.u8() % 13);
  o.padding_and_unknown = !rsa && (in.u8() & 1);
  s.padding_after_signature = static_cast<uint8_t>(in.u8() % 4 == 0 ? in.u8() % 40 : 0);
  o.day = static_cast<uint8_t>(1 + in.u8() % 28);
  o.month = static_cast<uint8_t>(1 + in.u8() % 12);
  o.year = static_cast<uint16_t>(in.u8() % 100);
  o.start_latitude = static_cast<int32_t>(in.within(-70 * 60000, 70 * 60000));
  o.start_longitude = static_cast<int32_t>(in.within(-175 * 60000, 175 * 60000));
  if (in.u8() % 4 == 0) o.recorder_type = "KVT-3,V2.1";
  return s;
}

recorder_style style_from_seed(uint32_t seed) {
  std::mt19937 engine(seed);
  uint8_t bytes[64];
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(engine());
  return style_from_bytes(bytes, sizeof bytes);
}

std::string describe(const recorder_style& s) {
  const sample_options& o = s.flight;
  char line[400];
  std::snprintf(line, sizeof line,
                "%s key %d, clock %s from %d, %u s at %u s, seed %u, masks %04X/%04X, K every %u, "
                "flight %u, class %u, %u task points, %s, %u padding after the signature, "
                "date %02u.%02u.%02u, at %d/%d%s",
                o.style == signing_style::rsa ? "rsa" : "crc", s.key,
                o.clock == recorder_clock::starts_again ? "starting again" : "counting on",
                o.start_time, o.duration_s, o.fix_interval_s, o.seed, o.fix_mask, o.k_mask,
                o.k_interval_s, o.flight_number, o.class_index, o.task_points,
                o.padding_and_unknown ? "padding and unknown records" : "no padding",
                s.padding_after_signature, o.day, o.month, o.year, o.start_latitude,
                o.start_longitude, o.recorder_type.empty() ? "" : ", recorder type line");
  return line;
}

std::vector<uint8_t> genuine_flight(const recorder_style& s) {
  sample_flight f = generate_sample_flight(s.flight);
  std::string error;
  if (!sign::sign_stream(&f.stream, s.flight.style == signing_style::rsa, s.key, &error,
                         f.decrypt.data()))
    return {};
  f.stream.insert(f.stream.end(), s.padding_after_signature, 0);
  return finish_flight(f.stream, f.decrypt);
}

std::string completeness_fault(const recorder_style& s) {
  sample_flight f = generate_sample_flight(s.flight);
  const bool rsa = s.flight.style == signing_style::rsa;
  sign::stream_fold binary;
  if (!sign::fold(f.stream.data(), f.stream.size(), f.decrypt.data(), &binary))
    return "the stream cannot be signed (too many unknown records)";
  std::string error;
  if (!sign::sign_stream(&f.stream, rsa, s.key, &error, f.decrypt.data()))
    return "signing failed: " + error;
  f.stream.insert(f.stream.end(), s.padding_after_signature, 0);
  const std::vector<uint8_t> file = finish_flight(f.stream, f.decrypt);
  const std::string style_fault = sign::style_fault(file, rsa);
  if (!style_fault.empty()) return "not in the style of its signature: " + style_fault;

  const bool dump_was_on = md5_dump();
  md5_set_dump(false);
  std::string fault;
  // The binary file: recognised as one, and passed (exit letter B).
  if (recognise_bytes(file.data(), file.size()) != FILE_TYPE_BINARY) {
    fault = "the binary file is not recognised as one";
  } else if (FILE* in = open_bytes(file.data(), file.size())) {
    flight_info info{};
    verdict_reason why;
    const Verdict v = decode_verify(in, FILE_TYPE_BINARY, &info, nullptr, &why);
    std::fclose(in);
    if (!good(v)) fault = "binary file: " + verdict_text(v, why);
  }
  // The IGC file in each line-end style: recognised, passed (exit letter A), with the binary
  // verifier's registers and, for RSA, the bytes it digested.
  const std::string igc = converted_igc(std::string(file.begin(), file.end()));
  for (const char* end : {"\r\n", "\n", "\r"}) {
    if (!fault.empty()) break;
    const std::string text = replace_all(igc, "\r\n", end);
    const char* form = end[0] == '\n' ? "LF" : end[1] ? "CR LF" : "CR";
    const auto* head = reinterpret_cast<const uint8_t*>(text.data());
    if (recognise_bytes(head, text.size()) != FILE_TYPE_IGC) {
      fault = std::string("IGC file (") + form + "): not recognised as one";
      break;
    }
    FILE* in = open_bytes(text.data(), text.size());
    if (!in) break;
    std::vector<uint8_t> digested;
    igc_options options;
    options.sink = collect_digested;
    options.sink_context = &digested;
    flight_info info{};
    const verify_result result = check_igc(in, &info, program_context(), options);
    const Verdict v = result.verdict;
    const verdict_reason why = result.why;
    std::fclose(in);
    const uint8_t* const registers = result.registers;
    if (!good(v))
      fault = std::string("IGC file (") + form + "): " + verdict_text(v, why);
    else if (int r = differing_register(registers, binary.registers, rsa); r >= 0)
      fault = std::string("IGC file (") + form + "): register " + std::to_string(r) +
              " differs from the binary file's";
    else if (rsa && digested != binary.digested)
      fault = std::string("IGC file (") + form + "): digests other bytes than the binary file";
  }
  if (ctx.state[0] | ctx.state[1] | ctx.state[2] | ctx.state[3]) MD5Final();
  md5_set_dump(dump_was_on);
  return fault;
}
