/*
 * Runs a conversion as a chain of steps that share the open input, the temporary output and the
 * last outcome. A failing step records its reason through fail() and returns false.
 */
#include "convert/convert_file.h"

#include "format/recognise.h"
#include "format/record_walk.h"
#include "os/file_identity.h"
#include "os/file_names.h"

bool flight_conversion::open(const char* in_path, flight_check check) {
  in_.reset(open_file(in_path, "rb"));
  if (!in_) return fail(conversion::no_input);
  std::setvbuf(in_.get(), nullptr, _IOFBF, 1 << 16);
  if (check == flight_check::as_downloaded) return true;
  uint8_t head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, in_.get());
  // The engine needs the input at its start, so the bytes read for recognition are given back.
  std::rewind(in_.get());
  return recognise_bytes(head, got) == FILE_TYPE_BINARY || fail(conversion::not_flight_file);
}

bool flight_conversion::check_output(const char* out_path) {
  return !same_file(in_.get(), out_path) || fail(conversion::same_file);
}

bool flight_conversion::create(const char* out_path) {
  out_ = std::make_unique<part_file>(out_path, /*durable=*/false);
  return out_->file() != nullptr || fail(conversion::cannot_write);
}

conversion flight_conversion::write(progress_fn progress) {
  const convert_end end = convert_stream(in_.get(), out_->file(), progress);
  // The engine leaves output errors in the stream, so they are looked at before close(); either
  // failure returns before commit() can replace the destination.
  if (std::ferror(out_->file()) || !out_->close()) return outcome_ = conversion::write_failed;
  if (!out_->commit()) return outcome_ = conversion::cannot_write;
  return outcome_ = end == convert_end::end_record ? conversion::converted : conversion::cut_short;
}

conversion convert_file(const char* in_path, const char* out_path, flight_check check,
                        progress_fn progress) {
  flight_conversion c;
  // The chain stops at the first failure, so no later step meets a missing stream.
  if (!c.open(in_path, check) || !c.check_output(out_path) || !c.create(out_path))
    return c.outcome();
  return c.write(progress);
}
