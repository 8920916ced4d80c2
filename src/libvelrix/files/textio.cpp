// Plain, gzip and bzip2 file access.  zlib and libbz2 are loaded when first
// needed, so the library builds without their development files and a
// machine without them gets a clear error for packed files only.
#include "files/textio.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <mutex>

namespace vrx::files {

namespace {

struct ZApi {  // the few zlib and libbz2 calls used, zlib-style in both
  void *(*dopen)(int, const char *) = nullptr;  // takes over the descriptor
  int (*read)(void *, void *, unsigned) = nullptr;
  int (*write)(void *, const void *, unsigned) = nullptr;
  int (*close)(void *) = nullptr;
  bool ok = false;
  std::string err;
};

ZApi load_api(Packing p) {
  ZApi a;
  const char *libs_gz[] = {"libz.so.1", "libz.so"};
  const char *libs_bz[] = {"libbz2.so.1.0", "libbz2.so.1", "libbz2.so"};
  void *h = nullptr;
  if (p == Packing::kGzip) {
    for (const char *l : libs_gz) if ((h = dlopen(l, RTLD_NOW | RTLD_LOCAL))) break;
  } else {
    for (const char *l : libs_bz) if ((h = dlopen(l, RTLD_NOW | RTLD_LOCAL))) break;
  }
  if (!h) {
    a.err = p == Packing::kGzip ? "gzip files need zlib (libz.so.1), which is not installed"
                                : "bzip2 files need libbz2 (libbz2.so.1.0), which is not installed";
    return a;
  }
  const bool gz = p == Packing::kGzip;
  a.dopen = reinterpret_cast<void *(*)(int, const char *)>(dlsym(h, gz ? "gzdopen" : "BZ2_bzdopen"));
  a.read = reinterpret_cast<int (*)(void *, void *, unsigned)>(dlsym(h, gz ? "gzread" : "BZ2_bzread"));
  a.write = reinterpret_cast<int (*)(void *, const void *, unsigned)>(dlsym(h, gz ? "gzwrite" : "BZ2_bzwrite"));
  if (gz) {
    a.close = reinterpret_cast<int (*)(void *)>(dlsym(h, "gzclose"));
  } else {
    auto c = reinterpret_cast<void (*)(void *)>(dlsym(h, "BZ2_bzclose"));
    static void (*bzclose)(void *) = nullptr;
    bzclose = c;
    if (c) a.close = [](void *f) { bzclose(f); return 0; };
  }
  a.ok = a.dopen && a.read && a.write && a.close;
  if (!a.ok) a.err = "the installed compression library lacks the functions needed";
  return a;
}

const ZApi &api(Packing p) {
  static std::once_flag fg, fb;
  static ZApi gz, bz;
  if (p == Packing::kGzip) {
    std::call_once(fg, [] { gz = load_api(Packing::kGzip); });
    return gz;
  }
  std::call_once(fb, [] { bz = load_api(Packing::kBzip2); });
  return bz;
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string suffix_of(const std::string &name) {
  const auto slash = name.find_last_of('/');
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return lower(name.substr(dot + 1));
}

// The process's file creation mask, read without changing it.
mode_t process_umask() {
  if (std::FILE *f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Umask:", 6) == 0) {
        std::fclose(f);
        return static_cast<mode_t>(std::strtol(line + 6, nullptr, 8));
      }
    std::fclose(f);
  }
  return 022;
}

// What a file of this mode is when it is not a regular file ("" when it is).
const char *not_regular(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string refusal(const std::string &name, const char *doing, const char *what) {
  return "Unable to " + std::string(doing) + " file '" + name + "': it is " + what +
         ", not a regular file";
}

std::string sys_error(const std::string &name, const char *doing, int e) {
  return "Unable to open file '" + name + "' for " + doing + ": " + std::strerror(e);
}

// Opens a regular file for reading (links followed) without ever waiting on
// a FIFO or a device: its kind is checked before it is opened, and again on
// the open descriptor in case the name was replaced meanwhile.  -1 with err.
int open_regular(const std::string &name, struct stat &st, std::string &err) {
  if (::stat(name.c_str(), &st) != 0) {
    err = sys_error(name, "reading", errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    err = refusal(name, "read", not_regular(st.st_mode));
    return -1;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    err = sys_error(name, "reading", errno);
    return -1;
  }
  const int flags = fstat(fd, &st) == 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    err = sys_error(name, "reading", errno);
  } else if (!S_ISREG(st.st_mode)) {
    err = refusal(name, "read", not_regular(st.st_mode));
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// The file a write to name replaces: the name with its symbolic links
// followed (a link's relative target is taken from the link's folder).
// exists tells whether that file is there; st is its status.
bool write_target(const std::string &name, std::string &target, bool &exists, struct stat &st,
                  std::string &err) {
  target = name;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) {
        err = sys_error(name, "writing", errno);
        return false;
      }
      exists = false;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) break;
    char to[PATH_MAX];
    const ssize_t n = hops < 40 ? readlink(target.c_str(), to, sizeof to) : -1;
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof to)) {
      err = sys_error(name, "writing", hops == 40 ? ELOOP : n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string link(to, static_cast<std::size_t>(n));
    const auto slash = target.rfind('/');
    target = link[0] == '/' || slash == std::string::npos ? link : target.substr(0, slash + 1) + link;
  }
  exists = true;
  if (!S_ISREG(st.st_mode)) {
    err = refusal(name, "write", not_regular(st.st_mode));
    return false;
  }
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    err = sys_error(name, "writing", errno);
    return false;
  }
  return true;
}

}  // namespace

Packing packing_of(const std::string &name, std::string &kind, std::string *bad) {
  std::string s = suffix_of(name);
  Packing p = Packing::kPlain;
  std::string rest = name;
  if (s == "gz" || s == "bz2") {
    p = s == "gz" ? Packing::kGzip : Packing::kBzip2;
    rest = name.substr(0, name.size() - s.size() - 1);
  } else if (bad && (s == "7z" || s == "zip" || s == "xz")) {
    *bad = s;
  }
  kind = suffix_of(rest);
  return p;
}

std::string unsupported_packing(const std::string &name, const std::string &bad) {
  return "Unsupported compression '." + bad + "' of file '" + name + "'";
}

LineSource::~LineSource() {
  if (fp_) std::fclose(fp_);
  if (z_) api(pack_).close(z_);
}

bool LineSource::open(const std::string &name, std::string &err) {
  std::string kind, bad;
  pack_ = packing_of(name, kind, &bad);
  if (!bad.empty()) {
    err = unsupported_packing(name, bad);
    return false;
  }
  if (pack_ != Packing::kPlain && !api(pack_).ok) {
    err = "Unable to read '" + name + "': " + api(pack_).err;
    return false;
  }
  struct stat st;
  const int fd = open_regular(name, st, err);
  if (fd < 0) return false;
  name_ = name;
  max_unpacked_ = std::max(static_cast<long long>(kMaxLine),
                           kMaxPackRatio * static_cast<long long>(st.st_size));
  if (pack_ == Packing::kPlain) {
    fp_ = fdopen(fd, "rb");
  } else {
    z_ = api(pack_).dopen(fd, "rb");
  }
  if (!fp_ && !z_) {
    ::close(fd);
    err = "Unable to open file '" + name + "' for reading";
    return false;
  }
  return true;
}

bool LineSource::fail_at_next_line(const std::string &what) {
  err_ = "Error reading '" + name_ + "' at line " + std::to_string(lineno_ + 1) + ": " + what;
  eof_ = true;
  return false;
}

bool LineSource::fill() {
  if (eof_) return false;
  buf_.erase(0, pos_);
  if (nul_ != std::string::npos) nul_ -= pos_;
  pos_ = 0;
  const std::size_t chunk = 1 << 18, old = buf_.size();
  buf_.resize(old + chunk);
  long k;
  if (fp_) {
    k = static_cast<long>(std::fread(buf_.data() + old, 1, chunk, fp_));
    if (k == 0 && std::ferror(fp_)) err_ = "Error reading file '" + name_ + "': " + std::strerror(errno);
  } else {
    k = api(pack_).read(z_, buf_.data() + old, static_cast<unsigned>(chunk));
    if (k < 0) err_ = "File '" + name_ + "' is not a valid compressed file";
  }
  if (k <= 0) {
    buf_.resize(old);
    eof_ = true;
    return false;
  }
  buf_.resize(old + static_cast<std::size_t>(k));
  if (nul_ == std::string::npos)
    if (const void *z = std::memchr(buf_.data() + old, 0, static_cast<std::size_t>(k)))
      nul_ = static_cast<std::size_t>(static_cast<const char *>(z) - buf_.data());
  unpacked_ += k;
  if (pack_ != Packing::kPlain && unpacked_ > max_unpacked_)
    return fail_at_next_line("the file unpacks to more than " + std::to_string(kMaxPackRatio) +
                             " times its packed size (and more than " +
                             std::to_string(kMaxLine >> 20) + " MiB)");
  return true;
}

bool LineSource::next(std::string_view &line) {
  std::size_t scan = pos_, e;
  while ((e = buf_.find('\n', scan)) == std::string::npos) {
    const std::size_t keep = buf_.size() - pos_;
    if (keep > kMaxLine) break;  // refused below, before more is read
    if (!fill()) {
      if (error() || pos_ >= buf_.size()) return false;
      e = buf_.size();  // the last line has no end
      break;
    }
    scan = keep;  // fill() moved the unread part to the front
  }
  if (e == std::string::npos || e - pos_ > kMaxLine)
    return fail_at_next_line("a line longer than " + std::to_string(kMaxLine >> 20) + " MiB");
  if (nul_ < e) return fail_at_next_line("a NUL byte (this is not a text file)");
  line = std::string_view(buf_.data() + pos_, e - pos_);
  pos_ = e + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  ++lineno_;
  return true;
}

OutFile::~OutFile() {
  if (fp_) std::fclose(fp_);
  if (z_) api(pack_).close(z_);
  if (!tmp_.empty()) std::remove(tmp_.c_str());
}

bool OutFile::open(const std::string &name, std::string &err) {
  std::string kind, bad;
  pack_ = packing_of(name, kind, &bad);
  if (!bad.empty()) {
    err = unsupported_packing(name, bad);
    return false;
  }
  if (pack_ != Packing::kPlain && !api(pack_).ok) {
    err = "Unable to write '" + name + "': " + api(pack_).err;
    return false;
  }
  name_ = name;
  bool exists = false;
  struct stat st;
  if (!write_target(name, target_, exists, st, err)) return false;
  std::string t = target_ + ".tmpXXXXXX";
  int fd = mkostemp(t.data(), O_CLOEXEC);
  if (fd < 0) {
    err = sys_error(name, "writing", errno);
    return false;
  }
  tmp_ = t;
  // mkstemp makes the file private; give it the mode a new file would have
  // (or the mode of the file it replaces).
  fchmod(fd, exists ? (st.st_mode & 07777) : (0666 & ~process_umask()));
  if (pack_ == Packing::kPlain) {
    fp_ = fdopen(fd, "wb");
  } else {
    // gzip at its fastest level: files stay about as small, writing is much faster
    z_ = api(pack_).dopen(fd, pack_ == Packing::kGzip ? "wb1" : "wb");
  }
  if (!fp_ && !z_) {
    ::close(fd);
    err = "Unable to open file '" + name + "' for writing";
    return false;
  }
  buf_.reserve(1 << 20);
  return true;
}

void OutFile::flush() {
  if (buf_.empty() || failed_) {
    buf_.clear();
    return;
  }
  if (fp_) {
    if (std::fwrite(buf_.data(), 1, buf_.size(), fp_) != buf_.size()) failed_ = true;
  } else if (z_) {
    std::size_t off = 0;
    while (off < buf_.size()) {
      const unsigned n = static_cast<unsigned>(std::min<std::size_t>(buf_.size() - off, 1u << 24));
      if (api(pack_).write(z_, buf_.data() + off, n) != static_cast<int>(n)) {
        failed_ = true;
        break;
      }
      off += n;
    }
  }
  buf_.clear();
}

bool OutFile::commit(std::string &err) {
  flush();
  bool ok = !failed_;
  if (fp_) {
    if (std::fflush(fp_) != 0 || fsync(fileno(fp_)) != 0) ok = false;
    if (std::fclose(fp_) != 0) ok = false;
    fp_ = nullptr;
  }
  if (z_) {
    if (api(pack_).close(z_) != 0) ok = false;
    z_ = nullptr;
  }
  if (ok && std::rename(tmp_.c_str(), target_.c_str()) != 0) ok = false;
  if (!ok) {
    err = "Unable to write file '" + name_ + "'" + (errno ? std::string(": ") + std::strerror(errno) : "");
    return false;
  }
  tmp_.clear();
  return true;
}

bool parse_double(std::string_view t, double &v) {
  if (t.empty()) return false;
  std::size_t i = 0;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    i = 1;
  }
  std::string_view r = t.substr(i);
  auto ieq = [](std::string_view a, const char *b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(a[k])) != b[k]) return false;
    return true;
  };
  if (ieq(r, "inf") || ieq(r, "infinity")) {
    v = neg ? -1e100 : 1e100;
    return true;
  }
  if (r.empty() || r[0] == '+' || r[0] == '-') return false;
  auto res = std::from_chars(r.data(), r.data() + r.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    v = std::strtod(std::string(r).c_str(), nullptr);  // overflow or underflow
  } else if (res.ec != std::errc() || res.ptr != r.data() + r.size()) {
    return false;
  }
  if (std::isnan(v)) return false;
  if (v >= 1e100) v = 1e100;
  if (neg) v = -v;
  return true;
}

}  // namespace vrx::files
