// The IGC verifier's shared helpers (vali/detail/igc_verifier.h).
#include "vali/detail/igc_verifier.h"

#include <cstring>

#include "format/crc8.h"
#include "vali/md5.h"

namespace igc_check {

// ---- Faults ------------------------------------------------------------------------------

namespace {

// Only the first fault is kept: r changes while its rule is still none, so later faults leave the
// reported line alone.
void note(verdict_reason& r, fault rule, const igc_line& l) {
  if (r.rule == fault::none) r = verdict_reason{rule, l.number, static_cast<uint8_t>(l.text[0])};
}

// Adds n bytes to the digest run while the file stays within its digest budget.
void digest(verifier& v, const uint8_t* p, size_t n) {
  if (v.over_budget) return;
  v.digested += n;
  // The allowance grows with the reader's position, which bounds the work when a short EMPTY line
  // asks for a long run of padding. The bytes are counted before the test, so the run that crosses
  // the limit is not digested, nor is anything after it.
  if (v.digested > kDigestPerByte * static_cast<uint64_t>(v.lines->position()) + kDigestAllowance) {
    v.over_budget = true;
    v.line_error = true;
    if (v.line_reason.rule == fault::none)
      v.line_reason = verdict_reason{fault::digest_budget, v.lines->line_number(),
                                     static_cast<uint8_t>(v.line.text[0])};
    return;
  }
  digest_within_budget(v, p, n);
}

}  // namespace

void fail(verifier& v, const igc_line& l, fault rule) {
  v.line_error = true;
  note(v.line_reason, rule, l);
}
void fail_crc(verifier& v, const igc_line& l, fault rule) {
  v.crc_line_error = true;
  note(v.crc_reason, rule, l);
}
void fail_rsa(verifier& v, const igc_line& l, fault rule) {
  v.rsa_line_error = true;
  note(v.rsa_reason, rule, l);
}

// ---- Digest and registers ----------------------------------------------------------------

void emit(verifier& v, const uint8_t* rec, size_t n, const igc_line& l, igc_record_kind kind) {
  const bool record = kind == igc_record_kind::record || kind == igc_record_kind::text;
  // Unknown and padding kinds pass by the rules here; handle_unknown calls them itself, once per
  // record rather than once per line. n must be at least 1, since rec[0] is read as the tag.
  if (record && (!stream_rules::always_allowed(rec[0]) || (rec[0] == TAG_PADDING && n > 1)))
    v.rules.record(rec[0], rec + 1, n - 1, l.number, static_cast<uint8_t>(l.text[0]));
  if (v.sink) v.sink(v.sink_context, kind, rec, n, l.number);
  digest(v, rec, n);
}

// The caller must have stored the character after its last field in v.trailing first.
void form_check(verifier& v, const igc_line& l) {
  if (v.trailing != '\r') fail(v, l, fault::not_converter_text);
}

void note_line(verifier& v, const igc_line& l) {
  if (l.cut) fail(v, l, fault::line_too_long);
  if (l.has_nul) fail(v, l, fault::zero_byte);
  if (l.has_eof) fail(v, l, fault::eof_character);
  // A line without an end neither sets the file's style nor breaks it.
  if (l.end == line_end::none) return;
  if (v.style == line_end::none) v.style = l.end;
  if (l.end != v.style) fail(v, l, fault::mixed_line_ends);
}

bool converter_text(const igc_line& l, const rendered& r) {
  return l.content == r.n && std::memcmp(l.text, r.text, r.n) == 0;
}
void expect_line(verifier& v, const igc_line& l, const rendered& r) {
  if (!converter_text(l, r)) fail(v, l, fault::not_converter_text);
}

// The last two characters are dropped and the count goes in front, where emit reads it as the tag:
// a length of 37 gives the count 35 and a 36-byte record.
void text_record(verifier& v, const igc_line& l) {
  if (l.len < 2) return;
  uint8_t n = static_cast<uint8_t>(l.len - 2);
  v.work[0] = n;
  std::memcpy(v.work + 1, l.text, n);
  emit(v, v.work, n + 1u, l, igc_record_kind::text);
}

// ---- Times of day ------------------------------------------------------------------------

time_reading read_guessed_time(const verifier& v, int64_t t) {
  if (t < 0) return {t, v.day, time_form::unknown};
  if (t >= kDay) return {t, v.day, time_form::unwrapped};
  int64_t day = v.day;
  int64_t time = t + kDay * day;
  // A time more than half a day behind the last one moves on by whole days. With day 0 and
  // last_time 86000, a reading of 100 is below 42800, so it becomes 86500 on day 1, wrapped.
  if (time < v.last_time - kDay / 2) {
    const int64_t days = (v.last_time - kDay / 2 - time) / kDay + 1;
    day += days;
    time += kDay * days;
  }
  return {time, day, time >= kDay ? time_form::wrapped : time_form::unknown};
}
// Turns a count back into the text form: 86500 shows as 100 unless the form is unwrapped.
int64_t shown_time(const verifier& v, int64_t time) {
  return v.form == time_form::unwrapped || time < kDay ? time : time % kDay;
}
int64_t line_time(verifier& v, const igc_line& l, int64_t base, int64_t t) {
  const time_reading r = read_time_after(v, base, day_time(base), t);
  if (!same_form(v, r)) fail(v, l, fault::not_converter_text);
  take_time(v, r);
  return r.time;
}

}  // namespace igc_check
