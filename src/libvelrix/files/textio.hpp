// File access for the readers and writers: plain, gzip (zlib) and bzip2
// (libbz2) files chosen by the name's last suffix, line reads of regular
// files only, within the limits below, and writes that go to a temporary
// file in the target's folder (links followed) and replace the target only
// when everything was written.
#pragma once

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace vrx::files {

enum class Packing { kPlain, kGzip, kBzip2 };

// The packing of a file name and its kind: the suffix before any .gz/.bz2,
// lower case, without the dot ("" when there is none).  Other packing
// suffixes (.7z, .zip, .xz) are named in *bad.
Packing packing_of(const std::string &name, std::string &kind, std::string *bad = nullptr);

// The text of a packing suffix that is not read or written (.7z, .zip, .xz).
std::string unsupported_packing(const std::string &name, const std::string &bad);

// What a reader takes in (docs/FILEFORMATS.md): lines of at most kMaxLine
// bytes, and from a packed file at most kMaxPackRatio times its packed size
// or kMaxLine, whichever is more.
constexpr std::size_t kMaxLine = std::size_t{64} << 20;
constexpr long long kMaxPackRatio = 100;

// Reads a (packed or plain) regular file line by line in chunks, so a reader
// never holds the whole text.  A line stays valid until the next call of
// next().
class LineSource {
 public:
  LineSource() = default;
  ~LineSource();
  LineSource(const LineSource &) = delete;
  LineSource &operator=(const LineSource &) = delete;
  // Opens a regular file (links followed); anything else (a FIFO, a device,
  // a socket, a folder) is refused at once, without waiting on it.
  bool open(const std::string &name, std::string &err);
  // The next line without its end ("\n" or "\r\n"); false at the end or on
  // an error: a read error, a NUL byte, a line or an unpacked text past the
  // limits (then error() is true and error_text() names the file and line).
  bool next(std::string_view &line);
  bool error() const { return !err_.empty(); }
  const std::string &error_text() const { return err_; }
  int lineno() const { return lineno_; }

 private:
  bool fill();
  bool fail_at_next_line(const std::string &what);
  std::string name_, err_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::size_t nul_ = std::string::npos;  // the first NUL byte in buf_ not yet met
  bool eof_ = false;
  int lineno_ = 0;
  long long unpacked_ = 0, max_unpacked_ = 0;
  Packing pack_ = Packing::kPlain;
  std::FILE *fp_ = nullptr;
  void *z_ = nullptr;
};

class OutFile {
 public:
  OutFile() = default;
  ~OutFile();  // an uncommitted file is removed
  OutFile(const OutFile &) = delete;
  OutFile &operator=(const OutFile &) = delete;

  // Opens a temporary file beside the target: the file the name leads to
  // once links are followed.  An existing target must be a regular file the
  // process may write (a FIFO, device, socket or folder is refused, a
  // read-only file with the system's text).
  bool open(const std::string &name, std::string &err);
  void put(std::string_view s) {
    buf_.append(s);
    if (buf_.size() >= (1u << 20)) flush();
  }
  void put(char c) { buf_.push_back(c); }
  void num(double v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    buf_.append(b, r.ptr);
  }
  void num(long long v) {
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, v);
    buf_.append(b, r.ptr);
  }
  void num(int v) { num(static_cast<long long>(v)); }
  // Flushes, closes and renames over the target.  False with err on failure.
  bool commit(std::string &err);

 private:
  void flush();
  std::string name_, target_, tmp_, buf_;
  Packing pack_ = Packing::kPlain;
  std::FILE *fp_ = nullptr;
  void *z_ = nullptr;
  bool failed_ = false;
};

// Parses a whole token as a double ("inf", "infinity", "+inf", "-inf" in any
// case included).  False when the token is not a number.
bool parse_double(std::string_view t, double &v);

}  // namespace vrx::files
