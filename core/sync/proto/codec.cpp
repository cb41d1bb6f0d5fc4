/*
 * Converts frames to bytes and back, and checks what arrives. decode_frame reads the kind byte,
 * lets read_fields pull that kind's fields through a FieldReader, and accepts the result only if
 * no read failed and the body is used up. encode_frame writes the same fields in the same order
 * behind a length prefix. The fields carry no tags on the wire, so a change to a kind's layout
 * must be made in both functions together. Strings are checked as UTF-8 on reading, and paths
 * against is_valid_path as well.
 */
#include "core/sync/proto/codec.h"

#include <optional>

namespace pemrow::sync {
namespace {

const FrameError truncated{"truncated frame"};

// Reads sizeof(T) bytes, lowest first, and moves the cursor only on success.
template <class T>
Decoded<T> read_int(Cursor& c) {
  // The subtraction cannot wrap as long as c.at never passes the end of the body; every read here
  // keeps that by checking the length before it moves the cursor.
  if (c.body.size() - c.at < sizeof(T)) return std::unexpected(truncated);
  T value = 0;
  // The byte is widened to T's width before the shift, because a plain byte would be promoted to
  // int, too narrow for the upper half of a 64-bit value. The bytes 01 02 00 00 give 0x0201, or
  // 513.
  for (std::size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<T>(static_cast<std::make_unsigned_t<T>>(c.body[c.at + i]) << (8 * i));
  c.at += sizeof(T);
  return value;
}

// Decodes each sequence and then judges the resulting number, which is how overlong forms and
// surrogates are found: their bytes have the right shape, but the value does not fit.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // The smallest code point that needs this many bytes; anything below it was written in too
    // long a form.
    std::uint32_t min;
    std::uint32_t cp;
    if ((b & 0xE0) == 0xC0) len = 2, min = 0x80, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) len = 3, min = 0x800, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) len = 4, min = 0x10000, cp = b & 0x07;
    else return false;
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // C0 80 decodes to 0, below the minimum 0x80 for two bytes, and ED A0 80 decodes to 0xD800, a
    // surrogate; both are refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Joins several lambdas into one callable, so that std::visit picks the one for the frame's type.
// A kind without a lambda fails to compile.
template <class... T>
struct Overloaded : T... {
  using T::operator()...;
};
template <class... T>
Overloaded(T...) -> Overloaded<T...>;

void put_u8(std::vector<std::uint8_t>& b, std::uint8_t v) { b.push_back(v); }
// The reverse of read_int. Signed values go through their unsigned type, so an int64 of -1 becomes
// eight 0xFF bytes.
template <class T>
void put_int(std::vector<std::uint8_t>& b, T value) {
  auto u = static_cast<std::make_unsigned_t<T>>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

}  // namespace

bool is_utf8(std::string_view text) { return valid_utf8(text); }

// Tests these two properties alone: an empty name, or one such as "..", returns true here, and
// is_valid_path is the check that refuses those.
bool is_sendable_name(std::string_view name) {
  return valid_utf8(name) && name.find('\\') == std::string_view::npos;
}

// After a failure the cursor may already stand past the length or the text, so the caller must
// give up on the body and not read on.
Decoded<std::string> read_string(Cursor& c) {
  auto length = read_int<std::uint32_t>(c);
  if (!length) return std::unexpected(length.error());
  // Compared before the string is built, so a length of 100 with one byte left is an error and not
  // a read past the body or a large allocation.
  if (c.body.size() - c.at < *length) return std::unexpected(truncated);
  std::string text(reinterpret_cast<const char*>(c.body.data() + c.at), *length);
  c.at += *length;
  if (!valid_utf8(text)) return std::unexpected(FrameError{"string is not UTF-8"});
  return text;
}

bool is_valid_path(std::string_view path) {
  if (path.empty()) return false;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos)
    return false;
  // Walks the components between slashes. A leading, doubled or final "/" leaves an empty
  // component, which is refused. Only the exact names "." and ".." are refused, so "..." and "..a"
  // pass.
  std::size_t start = 0;
  while (true) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? path.npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

Decoded<std::string> read_path(Cursor& c) {
  auto text = read_string(c);
  if (!text) return text;
  // read_string has already checked the encoding, so the path quoted in the message is valid
  // UTF-8.
  if (!is_valid_path(*text)) return std::unexpected(FrameError{"refused path " + *text});
  return text;
}

namespace {

// Reads the fields of one body in order. The first failure sticks: later reads return empty values
// and keep that error, so a whole kind is read as straight-line code and checked once at the end.
struct FieldReader {
  Cursor c;
  std::optional<FrameError> error;

  template <class T>
  T integer() {
    if (error) return T{};
    auto v = read_int<T>(c);
    // The comma stores the error first and then returns a zero value as a placeholder;
    // decode_frame drops the frame that holds it.
    if (!v) return error = v.error(), T{};
    return *v;
  }
  // Takes the reading function as a parameter, so plain strings and paths share the same handling
  // of the first error.
  std::string text(Decoded<std::string> (*read)(Cursor&)) {
    if (error) return {};
    auto v = read(c);
    if (!v) return error = v.error(), std::string{};
    return std::move(*v);
  }
  std::string string() { return text(read_string); }
  std::string path() { return text(read_path); }
  // The limit is inclusive. A value above it is still returned and only the error is set. An
  // earlier error is left alone, so the message names the first field that failed.
  std::uint8_t bounded(std::uint8_t max, const char* what) {
    auto v = integer<std::uint8_t>();
    if (!error && v > max) error = FrameError{std::string("bad ") + what};
    return v;
  }
};

// The kind must be 1 to 17, which decode_frame checks before the call, because the default case
// reads anything else as a List. Fields are read in wire order: the comma operator and braced
// lists both evaluate from left to right, which the arguments of an ordinary function call need
// not do.
Frame read_fields(std::uint8_t kind, FieldReader& r) {
  switch (kind) {
    case 1: {
      Hello f;
      f.version = r.integer<std::uint32_t>(), f.uid = r.integer<std::uint32_t>();
      f.gid = r.integer<std::uint32_t>(), f.rules = r.string();
      return f;
    }
    case 2: {
      Put f;
      f.id = r.integer<std::uint64_t>(), f.path = r.path();
      f.put_mode = static_cast<PutMode>(r.bounded(2, "put mode"));
      f.mode = r.integer<std::uint32_t>(), f.mtime_ns = r.integer<std::int64_t>();
      f.size = r.integer<std::uint64_t>();
      Base base{r.integer<std::uint64_t>(), r.integer<std::int64_t>()};
      // Both base fields are read whether or not there is a base, as they take up space on the
      // wire in either case. A time of -1 means none, whatever the size says, so -1 cannot serve
      // as a real base time.
      if (base.mtime_ns != -1) f.base = base;
      return f;
    }
    case 3: {
      // The bytes have no length of their own: they run to the end of the body and may be empty.
      // The cursor is moved to the end so that the check for leftover bytes in decode_frame
      // passes.
      auto rest = r.c.body.subspan(r.c.at);
      r.c.at = r.c.body.size();
      return Data{std::string(reinterpret_cast<const char*>(rest.data()), rest.size())};
    }
    case 4: {
      Mkdir f;
      f.id = r.integer<std::uint64_t>(), f.path = r.path(), f.mode = r.integer<std::uint32_t>();
      return f;
    }
    case 5: {
      Remove f;
      f.id = r.integer<std::uint64_t>(), f.path = r.path();
      return f;
    }
    case 6: {
      Rename f;
      f.id = r.integer<std::uint64_t>(), f.from = r.path(), f.to = r.path();
      return f;
    }
    case 7: {
      Symlink f;
      f.id = r.integer<std::uint64_t>(), f.path = r.path(), f.target = r.string();
      return f;
    }
    case 8: {
      Chmod f;
      f.id = r.integer<std::uint64_t>(), f.path = r.path(), f.mode = r.integer<std::uint32_t>();
      return f;
    }
    case 9: {
      Done f;
      f.id = r.integer<std::uint64_t>(), f.mtime_ns = r.integer<std::int64_t>();
      f.size = r.integer<std::uint64_t>(), f.error = r.string();
      return f;
    }
    case 10:
      return Scan{r.integer<std::uint64_t>()};
    case 11: {
      Entry f;
      f.path = r.path(), f.kind = static_cast<EntryKind>(r.bounded(3, "entry kind"));
      f.mode = r.integer<std::uint32_t>(), f.mtime_ns = r.integer<std::int64_t>();
      f.size = r.integer<std::uint64_t>(), f.target = r.string();
      return f;
    }
    case 12: {
      Fetch f;
      f.id = r.integer<std::uint64_t>(), f.path = r.path();
      return f;
    }
    case 13: {
      Owner f;
      f.id = r.integer<std::uint64_t>(), f.uid = r.integer<std::uint32_t>(), f.gid = r.integer<std::uint32_t>();
      return f;
    }
    case 14: {
      Ignore f;
      f.id = r.integer<std::uint64_t>(), f.rules = r.string();
      return f;
    }
    case 15:
      return Overflow{};
    case 16:
      return Notice{r.string()};
    default:
      return List{r.integer<std::uint64_t>()};
  }
}

}  // namespace

Decoded<Frame> decode_frame(std::span<const std::uint8_t> body) {
  if (body.empty()) return std::unexpected(truncated);
  std::uint8_t kind = body[0];
  if (kind < 1 || kind > 17) return std::unexpected(FrameError{"unknown frame kind " + std::to_string(kind)});
  // Starts at 1, just past the kind byte.
  FieldReader reader{Cursor{body, 1}, std::nullopt};
  Frame frame = read_fields(kind, reader);
  // Must come before the check for leftover bytes: after a failed read the cursor stands in the
  // middle of the body, and the second message would hide the real cause.
  if (reader.error) return std::unexpected(*reader.error);
  if (reader.c.at != body.size()) return std::unexpected(FrameError{"bytes after the frame body"});
  return frame;
}

void write_bytes(std::vector<std::uint8_t>& buffer, std::string_view bytes) {
  put_int(buffer, static_cast<std::uint32_t>(bytes.size()));
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

// Paths are written as given, without a check, so a frame with a path that is_valid_path refuses
// can be encoded but not decoded. Clearing first lets a caller use one buffer for many frames.
void encode_frame(std::vector<std::uint8_t>& b, const Frame& frame) {
  b.clear();
  // Room for the length prefix, which is filled in at the end, when the size of the body is known.
  b.resize(4, 0);
  put_u8(b, frame_kind(frame));
  std::visit(Overloaded{
                 [&](const Hello& f) {
                   put_int(b, f.version), put_int(b, f.uid), put_int(b, f.gid), write_bytes(b, f.rules);
                 },
                 [&](const Put& f) {
                   put_int(b, f.id), write_bytes(b, f.path), put_u8(b, static_cast<std::uint8_t>(f.put_mode));
                   put_int(b, f.mode), put_int(b, f.mtime_ns), put_int(b, f.size);
                   // Without a base the two fields are still written, as 0 and -1, so the layout
                   // of a Put does not depend on it.
                   put_int(b, f.base ? f.base->size : std::uint64_t{0});
                   put_int(b, f.base ? f.base->mtime_ns : std::int64_t{-1});
                 },
                 [&](const Data& f) { b.insert(b.end(), f.bytes.begin(), f.bytes.end()); },
                 [&](const Mkdir& f) { put_int(b, f.id), write_bytes(b, f.path), put_int(b, f.mode); },
                 [&](const Remove& f) { put_int(b, f.id), write_bytes(b, f.path); },
                 [&](const Rename& f) { put_int(b, f.id), write_bytes(b, f.from), write_bytes(b, f.to); },
                 [&](const Symlink& f) { put_int(b, f.id), write_bytes(b, f.path), write_bytes(b, f.target); },
                 [&](const Chmod& f) { put_int(b, f.id), write_bytes(b, f.path), put_int(b, f.mode); },
                 [&](const Done& f) {
                   put_int(b, f.id), put_int(b, f.mtime_ns), put_int(b, f.size), write_bytes(b, f.error);
                 },
                 [&](const Scan& f) { put_int(b, f.id); },
                 [&](const Entry& f) {
                   write_bytes(b, f.path), put_u8(b, static_cast<std::uint8_t>(f.kind)), put_int(b, f.mode);
                   put_int(b, f.mtime_ns), put_int(b, f.size), write_bytes(b, f.target);
                 },
                 [&](const Fetch& f) { put_int(b, f.id), write_bytes(b, f.path); },
                 [&](const Owner& f) { put_int(b, f.id), put_int(b, f.uid), put_int(b, f.gid); },
                 [&](const Ignore& f) { put_int(b, f.id), write_bytes(b, f.rules); },
                 [&](const Overflow&) {},
                 [&](const Notice& f) { write_bytes(b, f.text); },
                 [&](const List& f) { put_int(b, f.id); },
             },
             frame);
  // The prefix does not count itself: an Overflow takes five bytes in all and has the length 1.
  auto length = static_cast<std::uint32_t>(b.size() - 4);
  for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(length >> (8 * i));
}

}  // namespace pemrow::sync
