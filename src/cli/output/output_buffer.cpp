/*
 * Buffers writes in a fixed 4096-byte area and sends them through Send when full or on sync; after
 * the first failure Drain keeps discarding, so overflow returns eof and sync returns -1.
 */
#include "cli/output/output_buffer.h"

namespace vexo::cli {

bool OutputBuffer::Drain() {
  const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (!failure_.empty()) return false;
  if (size == 0) return true;
  std::string why;
  if (Send(buffer_.data(), size, why)) return true;
  failure_ = why.empty() ? std::string("unknown error") : why;
  return false;
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

int OutputBuffer::sync() { return Drain() ? 0 : -1; }

}  // namespace vexo::cli
