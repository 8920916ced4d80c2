// Entry points for model and data files: VRXreadmodel, VRXread, VRXwrite,
// VRXismodelfile, VRXisattrfile.  The kind of a file is its suffix before
// any .gz or .bz2.
#include <new>
#include <string>
#include <vector>

#include "files/datafiles.hpp"
#include "files/formats.hpp"
#include "files/store_bridge.hpp"
#include "files/textio.hpp"
#include "env/env.hpp"
#include "store/model.hpp"

namespace vrx::files {

namespace {

// The kind comes without its dot, and the comparison is exact. "rew" and "rlp" are the variants of
// "mps" and "lp" that write_file always writes with generated names.
bool is_model_kind(const std::string &k) {
  return k == "mps" || k == "lp" || k == "rew" || k == "rlp";
}

// Answers VRXisattrfile only. Reading and writing data files do not consult this list: they ask
// read_data_file or write_data_file, which report kNoSuchKind themselves.
bool is_attr_kind(const std::string &k) {
  return k == "attr" || k == "mst" || k == "hnt" || k == "ord";
}

// Words the suffix for the "Unknown file type" messages: kind "foo" gives '.foo' in quotes, while
// a file "model" without a suffix gives (none) of 'model'.
std::string suffix_text(const std::string &name, const std::string &kind) {
  if (!kind.empty()) return "'." + kind + "'";
  return "(none) of '" + name + "'";
}

// Reads a model file into d; false with a text.
bool read_model_file(const std::string &name, const std::string &kind, ModelData &d,
                     std::string &err, std::vector<std::string> &notes) {
  // The format is chosen by suffix alone, not by content. Callers have already checked
  // is_model_kind, so whatever is not "mps" or "rew" here is "lp" or "rlp". Only the MPS reader
  // gets notes to fill.
  LineSource src;
  if (!src.open(name, err)) return false;
  if (kind == "mps" || kind == "rew") return read_mps(src, name, d, err, &notes);
  return read_lp(src, name, d, err);
}

}  // namespace

// Checks the references a file made; the readers create or look up every
// column, so only sizes beyond 32 bits and set sizes are left.
bool check_model_data(const ModelData &d, std::string &err) {
  // Runs after a successful read and before build_model, stopping at the first fault found. The
  // text in err names no line, since the source has already been consumed.
  for (const DSos &s : d.sos)
    if (s.ind.empty()) {
      err = "An SOS set without members";
      return false;
    }
  // One point defines no slope. parse_pwl_line accepts any count of points, including 0 and 1, so
  // the minimum is enforced here for both formats.
  for (const DPwl &p : d.pwl)
    if (p.x.size() < 2) {
      err = "A piecewise-linear objective needs at least two points";
      return false;
    }
  return true;
}

// The file's kind by its suffix: a model file from the model as updated,
// or a data file.  Called by VRXwrite and after a solve (ResultFile).
int write_file(VRXmodel *model, const char *filename) {
  // Must come before the std::string is built, because constructing one from a null pointer is
  // undefined.
  if (!filename) return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing file name");
  std::string name(filename), kind, bad, err;
  packing_of(name, kind, &bad);
  // Packing is judged before the kind, so a name with an unsupported packing gets that message
  // even when its suffix is unknown too.
  if (!bad.empty())
    return fail(model, VRX_ERROR_FILE_WRITE, unsupported_packing(name, bad));
  if (is_model_kind(kind)) {
    const ModelData d = snapshot(model);
    // IgnoreNames: the model's names stay out of the files it writes
    const bool gen = kind == "rew" || kind == "rlp" || int_param(model_env(model), "IgnoreNames") != 0;
    // "rew" shares the MPS writer and "rlp" the LP writer; for both, gen is true whatever
    // IgnoreNames says.
    const bool ok = (kind == "mps" || kind == "rew") ? write_mps(d, name, gen, err)
                                                     : write_lp(d, name, gen, err);
    return ok ? 0 : fail(model, VRX_ERROR_FILE_WRITE, err);
  }
  // kNoSuchKind only means that the suffix was not recognised. Every other value, 0 or an error
  // code, is final and is passed on unchanged.
  int rc = write_data_file(model, name, kind);
  if (rc != kNoSuchKind) return rc;
  return fail(model, VRX_ERROR_FILE_WRITE,
              "Unknown file type for file '" + name + "': suffix " + suffix_text(name, kind) +
                  " is not a kind that can be written");
}

}  // namespace vrx::files

using namespace vrx;
using namespace vrx::files;

extern "C" {

VRX_API int VRXismodelfile(const char *filename) {
  return vrx::guard([&]() -> int {
    if (!filename) return 0;
    std::string kind;
    packing_of(filename, kind);
    return is_model_kind(kind) ? 1 : 0;
  });
}

VRX_API int VRXisattrfile(const char *filename) {
  return vrx::guard([&]() -> int {
    if (!filename) return 0;
    std::string kind;
    packing_of(filename, kind);
    return is_attr_kind(kind) ? 1 : 0;
  });
}

VRX_API int VRXreadmodel(VRXenv *env, const char *filename, VRXmodel **modelP) {
  return vrx::guard_env(env, [&]() -> int {
    // Cleared before the checks below, so a caller finds null after a failure they detect. modelP
    // may itself be null, which is reported only once the environment is known to be usable, since
    // env_fail needs it.
    if (modelP) *modelP = nullptr;
    int code;
    if (!env_ok(env, &code)) return code;
    if (!filename || !modelP)
      return env_fail(env, VRX_ERROR_NULL_ARGUMENT, "Missing file name or result pointer");
    std::string name(filename), kind, bad;
    packing_of(name, kind, &bad);
    if (!bad.empty())
      return env_fail(env, VRX_ERROR_FILE_READ, unsupported_packing(name, bad));
    if (!is_model_kind(kind))
      return env_fail(env, VRX_ERROR_FILE_READ,
                      "Unknown file type for file '" + name + "': suffix " + suffix_text(name, kind) +
                          " is not a model file kind (.mps, .rew, .lp, .rlp)");
    ModelData d;
    std::string err;
    std::vector<std::string> notes;
    // The short circuit matters: check_model_data sees only a completely read model, and err holds
    // the text of whichever step failed.
    if (!read_model_file(name, kind, d, err, notes) || !check_model_data(d, err))
      return env_fail(env, VRX_ERROR_FILE_READ, err);
    const char *format = (kind == "mps" || kind == "rew") ? "MPS" : "LP";
    // d is moved from here and must not be used afterwards. The error code is returned as it is,
    // without going through env_fail.
    if (int rc = build_model(env, std::move(d), modelP, err)) return rc;
    // The messages go to the new model's own environment, obtained from *modelP, so they can be
    // logged only after build_model has succeeded.
    for (const std::string &note : notes) VRXmsg(VRXgetenv(*modelP), note.c_str());
    VRXmsg(VRXgetenv(*modelP), (std::string("Read ") + format + " format model from file " + name).c_str());
    return 0;
  });
}

VRX_API int VRXwrite(VRXmodel *model, const char *filename) {
  return vrx::guard_model(model, Use::kRead, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    return write_file(model, filename);
  });
}

VRX_API int VRXread(VRXmodel *model, const char *filename) {
  return vrx::guard_model(model, Use::kChange, [&]() -> int {
    if (int rc = check_model(model)) return rc;
    if (!filename) return fail(model, VRX_ERROR_NULL_ARGUMENT, "Missing file name");
    std::string name(filename), kind, bad;
    packing_of(name, kind, &bad);
    if (!bad.empty())
      return fail(model, VRX_ERROR_FILE_READ, unsupported_packing(name, bad));
    // Model kinds are refused before read_data_file is asked, so the user learns to read the file
    // as a new model instead of being told that the suffix is unknown.
    if (is_model_kind(kind))
      return fail(model, VRX_ERROR_FILE_READ,
                  "File '" + name + "' is a model file: read it as a new model, not into an existing one");
    int rc = read_data_file(model, name, kind);
    if (rc != kNoSuchKind) return rc;
    return fail(model, VRX_ERROR_FILE_READ,
                "Unknown file type for file '" + name + "': suffix " + suffix_text(name, kind) +
                    " is not a kind that can be read");
  });
}

}  // extern "C"
