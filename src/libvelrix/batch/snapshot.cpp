// The job's snapshot: a private, versioned binary picture of everything a
// solve of the model uses (the model as of its update, names, tags and the
// other per-element values, the environment's parameters), sealed with the
// ID of the job it was submitted as and checked by a checksum over that ID
// and the payload before a worker reads a byte of it.
//
//   "VZBJOB\0\0", u32 version, u32 ID length, u64 payload length,
//   u64 checksum (of the ID, a line break, then the payload),
//   payload: parameters, model (files::ModelData), per-element values,
//   then the job's ID.
// Numbers in the machine's byte order: a snapshot never leaves the machine.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "store/attr_table.hpp"
#include "batch/batch.hpp"
#include "env/env.hpp"
#include "env/params.hpp"
#include "env/paramtable.hpp"
#include "files/store_bridge.hpp"
#include "store/model.hpp"

namespace vrx::batch {

namespace {

constexpr char kMagic[8] = {'V', 'Z', 'B', 'J', 'O', 'B', 0, 0};
// Raise this whenever the order, width or meaning of anything written changes: the payload carries
// no field tags, so an old reader would take the bytes for something else.
constexpr std::uint32_t kVersion = 2;
// 32 bytes: magic at 0, version at 8, ID length at 12, payload length at 16, checksum at 24.
// seal_snapshot and model_of_snapshot use these offsets as plain numbers.
constexpr std::size_t kHeader = 8 + 4 + 4 + 8 + 8;
// The order is part of the format and must match the counts arrays in write_extras and
// read_extras, which are indexed by the same k.
constexpr int kKinds[] = {kVar, kConstr, kSos, kQConstr, kGen};


// Appends raw values to one string. Strings and vectors start with a u32 count of elements, not of
// bytes, which Reader relies on.
class Writer {
 public:
  std::string out;
  template <class T>
  void pod(T v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  void str(const std::string &s) {
    pod<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
    out.append(s);
  }
  template <class T>
  void vec(const std::vector<T> &v) {
    static_assert(std::is_trivially_copyable_v<T>);
    pod<std::uint32_t>(static_cast<std::uint32_t>(v.size()));
    out.append(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
  }
};

[[noreturn]] void damaged() {
  fail_job(VRX_ERROR_FILE_READ, "The job's snapshot is damaged");
}

// Walks a buffer it does not own, which must outlive it. Reads are checked against the end and
// fail through damaged(), so callers need no checks of length, only of meaning.
class Reader {
 public:
  Reader(const char *p, std::size_t n) : p_(p), end_(p + n) {}
  template <class T>
  T pod() {
    T v;
    take(&v, sizeof v);
    return v;
  }
  // Reads a count and refuses it unless that many elements of at least `each` bytes could still
  // follow, so a wrong count cannot cause a huge allocation. It divides rather than multiplies to
  // avoid overflow: with 100 bytes left and each 8, 12 passes and 13 is damaged. `each` may be
  // lower than an element's true smallest size but never higher, or whole snapshots would be
  // refused.
  std::uint32_t count(std::size_t each) {
    const auto n = pod<std::uint32_t>();
    if (each && n > static_cast<std::size_t>(end_ - p_) / each) damaged();
    return n;
  }
  std::string str() {
    // count(1) has already shown that n bytes remain, so the copy and the step forward need no
    // check of their own.
    const std::uint32_t n = count(1);
    std::string s(p_, n);
    p_ += n;
    return s;
  }
  template <class T>
  std::vector<T> vec() {
    std::vector<T> v(count(sizeof(T)));
    take(v.data(), v.size() * sizeof(T));
    return v;
  }
  bool done() const { return p_ == end_; }

 private:
  void take(void *to, std::size_t n) {
    if (n > static_cast<std::size_t>(end_ - p_)) damaged();
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (n) std::memcpy(to, p_, n);
    p_ += n;
  }
  const char *p_, *end_;
};

// Used on both sides: write_params leaves these parameters out, and read_params treats one that
// turns up as damage.
bool skipped_param(const ParamSpec &p) {
  if (p.flags & kParamOpaque) return true;  // a secret
  // nor files of this machine, nor the job service (a URI may hold a password)
  for (const char *name : {"LogFile", "ResultFile", "NodefileDir", "SolFiles", "CSManager"})
    if (std::strcmp(p.name, name) == 0) return true;
  return false;
}

void write_params(Writer &w, const VRXenv *env) {
  std::vector<ParamValue> values;
  std::vector<int> kept;
  {
    // the values and which of them differ from the defaults, read at once
    std::lock_guard<std::recursive_mutex> hold(env->lock.mu);
    // The values are copied and the kept indices chosen under one lock, so the two agree; the
    // writing below works on the copy after the lock is released.
    values = env->params;
    for (int i = 0; i < param_count() && i < static_cast<int>(values.size()); ++i)
      if (!skipped_param(param_spec(i)) && differs_from_default(env, i)) kept.push_back(i);
  }
  w.pod<std::uint32_t>(static_cast<std::uint32_t>(kept.size()));
  for (int i : kept) {
    const ParamSpec &p = param_spec(i);
    // Stored by name, not by index, so the reader looks up its own index for it.
    w.str(p.name);
    w.pod<std::uint8_t>(static_cast<std::uint8_t>(p.type));
    if (p.type == ParamType::Int) w.pod<std::int32_t>(values[i].i);
    else if (p.type == ParamType::Dbl) w.pod<double>(values[i].d);
    else w.str(values[i].s);
  }
}

void read_params(Reader &r, VRXenv *env) {
  // 6 is a floor below the smallest entry, which takes 9 bytes: 4 for the name's length, 1 for the
  // type and at least 4 for the value.
  const std::uint32_t n = r.count(6);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::string name = r.str();
    const auto type = static_cast<ParamType>(r.pod<std::uint8_t>());
    const int i = param_index(name.c_str());
    // The type must match the table's before the value is read, because it decides how many bytes
    // the value takes.
    if (i < 0 || param_spec(i).type != type || skipped_param(param_spec(i))) damaged();
    int rc;
    if (type == ParamType::Int) rc = set_param_int(env, i, r.pod<std::int32_t>());
    else if (type == ParamType::Dbl) rc = set_param_dbl(env, i, r.pod<double>());
    else rc = set_param_str(env, i, r.str().c_str());
    if (rc) damaged();
  }
}

// Indices and values go out as two arrays, which read_terms joins again; an empty list takes 8
// bytes, the two zero counts.
template <class V>
void write_terms(Writer &w, const V &terms) {
  std::vector<int> idx;
  std::vector<double> val;
  idx.reserve(terms.size());
  val.reserve(terms.size());
  for (const auto &t : terms) {
    idx.push_back(t.idx);
    val.push_back(t.val);
  }
  w.vec(idx);
  w.vec(val);
}

// Each index is checked against the number of columns here, so the model is not built from terms
// that point past its variables.
std::vector<files::LinTerm> read_terms(Reader &r, int ncols) {
  const std::vector<int> idx = r.vec<int>();
  const std::vector<double> val = r.vec<double>();
  if (idx.size() != val.size()) damaged();
  std::vector<files::LinTerm> out(idx.size());
  for (std::size_t k = 0; k < idx.size(); ++k) {
    if (idx[k] < 0 || idx[k] >= ncols) damaged();
    out[k] = files::LinTerm{idx[k], val[k]};
  }
  return out;
}

// Written as the struct's raw bytes, so a change to QuadTerm's members or layout changes the
// format too.
void write_quad(Writer &w, const std::vector<files::QuadTerm> &q) {
  w.vec(q);
}

std::vector<files::QuadTerm> read_quad(Reader &r, int ncols) {
  std::vector<files::QuadTerm> q = r.vec<files::QuadTerm>();
  for (const auto &t : q)
    if (t.row < 0 || t.row >= ncols || t.col < 0 || t.col >= ncols) damaged();
  return q;
}

// With 5 columns, 0 to 4 pass; -1 passes only with allow_none, where it stands for no variable; -2
// and 5 are damage.
void check_cols(const std::vector<int> &v, int ncols, bool allow_none = false) {
  for (int j : v)
    if (j >= ncols || (j < 0 && !(allow_none && j == -1))) damaged();
}

// The sequence of writes is the format: read_model must take the same fields in the same order and
// widths, so change the two together.
void write_model(Writer &w, const files::ModelData &d) {
  w.str(d.name);
  w.pod<std::int32_t>(d.sense);
  w.pod<double>(d.objcon);
  w.vec(d.lb);
  w.vec(d.ub);
  w.vec(d.obj);
  w.vec(d.vtype);
  // One byte says whether names follow. The names carry no count, as the reader knows the number
  // of columns by then.
  w.pod<std::uint8_t>(d.has_names() ? 1 : 0);
  if (d.has_names())
    for (const auto &s : d.colnames) w.str(s);
  w.pod<std::uint32_t>(static_cast<std::uint32_t>(d.rows.size()));
  for (const files::DRow &row : d.rows) {
    write_terms(w, row.terms);
    w.pod<char>(row.sense);
    w.pod<double>(row.rhs);
    w.pod<double>(row.lo);
    w.str(row.name);
  }
  write_quad(w, d.qobj);
  w.pod<std::uint32_t>(static_cast<std::uint32_t>(d.qrows.size()));
  for (const files::DQRow &q : d.qrows) {
    write_terms(w, q.lin);
    write_quad(w, q.quad);
    w.pod<char>(q.sense);
    w.pod<double>(q.rhs);
    w.str(q.name);
  }
  w.pod<std::uint32_t>(static_cast<std::uint32_t>(d.sos.size()));
  for (const files::DSos &s : d.sos) {
    w.pod<std::int32_t>(s.type);
    w.vec(s.ind);
    w.vec(s.weight);
  }
  w.pod<std::uint32_t>(static_cast<std::uint32_t>(d.gens.size()));
  for (const files::DGen &g : d.gens) {
    w.pod<std::int32_t>(g.kind);
    w.pod<std::int32_t>(g.var1);
    w.pod<std::int32_t>(g.var2);
    w.pod<std::int32_t>(g.ival);
    w.pod<char>(g.sense);
    w.pod<double>(g.num);
    w.vec(g.vars);
    w.vec(g.vals);
    w.vec(g.vals2);
    w.str(g.options);
    w.str(g.name);
  }
  w.pod<std::uint32_t>(static_cast<std::uint32_t>(d.objs.size()));
  for (const files::DObj &o : d.objs) {
    write_terms(w, o.terms);
    w.pod<double>(o.con);
    w.pod<std::int32_t>(o.priority);
    w.pod<double>(o.weight);
    w.pod<double>(o.reltol);
    w.pod<double>(o.abstol);
    w.str(o.name);
  }
  w.pod<std::uint32_t>(static_cast<std::uint32_t>(d.pwl.size()));
  for (const files::DPwl &p : d.pwl) {
    w.pod<std::int32_t>(p.var);
    w.vec(p.x);
    w.vec(p.y);
  }
  w.pod<std::uint32_t>(static_cast<std::uint32_t>(d.scen.size()));
  for (const files::DScen &s : d.scen) {
    // The four lists of a scenario go out in this fixed order, each as an index array and a value
    // array; read_model loops over the same order.
    for (const auto *v : {&s.lb, &s.ub, &s.obj, &s.rhs}) {
      std::vector<int> idx;
      std::vector<double> val;
      for (const auto &[j, x] : *v) {
        idx.push_back(j);
        val.push_back(x);
      }
      w.vec(idx);
      w.vec(val);
    }
    w.str(s.name);
  }
}

// Mirrors write_model step by step. The number given to each count() is a lower bound on the bytes
// one element takes, added up from its fixed fields and the 4-byte counts of its strings and
// vectors; recheck it when a field is removed or narrowed.
files::ModelData read_model(Reader &r) {
  files::ModelData d;
  d.name = r.str();
  d.sense = r.pod<std::int32_t>();
  d.objcon = r.pod<double>();
  d.lb = r.vec<double>();
  d.ub = r.vec<double>();
  d.obj = r.vec<double>();
  d.vtype = r.vec<char>();
  const int n = d.ncols();
  // The column arrays must be of equal length before anything else is read, since n bounds the
  // indices checked further down.
  if (d.ub.size() != d.lb.size() || d.obj.size() != d.lb.size() || d.vtype.size() != d.lb.size())
    damaged();
  // Sized even when no names were stored, so each column then has an empty name.
  d.colnames.resize(n);
  if (r.pod<std::uint8_t>())
    for (auto &s : d.colnames) s = r.str();
  // 29 is a row with no terms and no name: 8 for two empty arrays, 1 for the sense, 8 and 8 for
  // rhs and lo, 4 for the name's length.
  d.rows.resize(r.count(29));
  for (files::DRow &row : d.rows) {
    row.terms = read_terms(r, n);
    row.sense = r.pod<char>();
    row.rhs = r.pod<double>();
    row.lo = r.pod<double>();
    row.name = r.str();
  }
  d.qobj = read_quad(r, n);
  d.qrows.resize(r.count(21));
  for (files::DQRow &q : d.qrows) {
    q.lin = read_terms(r, n);
    q.quad = read_quad(r, n);
    q.sense = r.pod<char>();
    q.rhs = r.pod<double>();
    q.name = r.str();
  }
  d.sos.resize(r.count(12));
  for (files::DSos &s : d.sos) {
    s.type = r.pod<std::int32_t>();
    s.ind = r.vec<int>();
    s.weight = r.vec<double>();
    check_cols(s.ind, n);
    if (s.ind.size() != s.weight.size()) damaged();
  }
  d.gens.resize(r.count(33));
  for (files::DGen &g : d.gens) {
    g.kind = r.pod<std::int32_t>();
    g.var1 = r.pod<std::int32_t>();
    g.var2 = r.pod<std::int32_t>();
    g.ival = r.pod<std::int32_t>();
    g.sense = r.pod<char>();
    g.num = r.pod<double>();
    g.vars = r.vec<int>();
    g.vals = r.vec<double>();
    g.vals2 = r.vec<double>();
    g.options = r.str();
    g.name = r.str();
    // var1 and var2 may be -1, while the entries of vars must be real columns.
    check_cols({g.var1, g.var2}, n, true);
    check_cols(g.vars, n);
  }
  // 48 is an objective with no terms and no name: 8 for two empty arrays, 4 for the priority, 32
  // for four doubles, 4 for the name's length.
  d.objs.resize(r.count(48));
  for (files::DObj &o : d.objs) {
    o.terms = read_terms(r, n);
    o.con = r.pod<double>();
    o.priority = r.pod<std::int32_t>();
    o.weight = r.pod<double>();
    o.reltol = r.pod<double>();
    o.abstol = r.pod<double>();
    o.name = r.str();
  }
  d.pwl.resize(r.count(12));
  for (files::DPwl &p : d.pwl) {
    p.var = r.pod<std::int32_t>();
    p.x = r.vec<double>();
    p.y = r.vec<double>();
    check_cols({p.var}, n);
  }
  d.scen.resize(r.count(20));
  for (files::DScen &s : d.scen) {
    for (auto *v : {&s.lb, &s.ub, &s.obj, &s.rhs}) {
      const std::vector<int> idx = r.vec<int>();
      const std::vector<double> val = r.vec<double>();
      if (idx.size() != val.size()) damaged();
      for (std::size_t k = 0; k < idx.size(); ++k) v->emplace_back(idx[k], val[k]);
    }
    s.name = r.str();
  }
  return d;
}

// The per-element values kept beside the store's own fields (tags, start
// values, branching priorities, ...): every attribute column of each kind.
void write_extras(Writer &w, const VRXmodel *m) {
  const int counts[] = {m->n.vars, m->n.rows, m->n.sos, m->n.qrows, m->n.gens};
  for (int k = 0; k < 5; ++k) {
    const Extras &ex = extras_of(m, kKinds[k]);
    const std::size_t n = static_cast<std::size_t>(counts[k]);
    std::vector<int> present;
    // Only columns that exist are written, each under its attribute's name, so the file does not
    // depend on the numbering of the attributes.
    for (int id = 0; id < attr_count(); ++id)
      if (ex.find(id)) present.push_back(id);
    w.pod<std::uint32_t>(static_cast<std::uint32_t>(present.size()));
    for (int id : present) {
      const ExtraColumn &c = *ex.find(id);
      w.str(attr_name(id));
      w.pod<std::int32_t>(c.vtype);
      // A column's length may differ from the element count: with n = 3, a column of 5 is cut to 3
      // and one of 2 stays 2. read_extras accepts the shorter one and refuses more than n.
      auto cut = [n](const auto &v) {
        using V = std::decay_t<decltype(v)>;
        return V(v.begin(), v.begin() + std::min(n, v.size()));
      };
      switch (c.vtype) {
        case kDbl: w.vec(cut(c.d)); break;
        case kInt: w.vec(cut(c.i)); break;
        case kChar: w.vec(cut(c.c)); break;
        default: {
          // Strings have no fixed size, so vec() cannot take them: a count, then each string with
          // its own length.
          const auto s = cut(c.s);
          w.pod<std::uint32_t>(static_cast<std::uint32_t>(s.size()));
          for (const auto &x : s) w.str(x);
        }
      }
    }
  }
}

// Needs the built model: the counts come from m, and the values are put into the columns beside
// its elements.
void read_extras(Reader &r, VRXmodel *m) {
  const int counts[] = {m->n.vars, m->n.rows, m->n.sos, m->n.qrows, m->n.gens};
  for (int k = 0; k < 5; ++k) {
    Extras &ex = extras_of(m, kKinds[k]);
    const std::size_t n = static_cast<std::size_t>(counts[k]);
    const std::uint32_t cols = r.count(8);
    for (std::uint32_t q = 0; q < cols; ++q) {
      const int id = attr_find(r.str().c_str());
      const int vtype = r.pod<std::int32_t>();
      // The attribute must be known, belong to this kind and have the stored type; the switch
      // below then fills the member that fits the attribute.
      if (id < 0 || attr_meta(id).otype != kKinds[k] || attr_meta(id).vtype != vtype) damaged();
      ExtraColumn &c = ex.get_or_make(id, n);
      auto put = [n](auto &to, auto from) {
        // Fewer values than elements is valid and leaves the rest of the column as get_or_make
        // gave it; more would run past its end.
        if (from.size() > n) damaged();
        std::copy(from.begin(), from.end(), to.begin());
      };
      switch (vtype) {
        case kDbl: put(c.d, r.vec<double>()); break;
        case kInt: put(c.i, r.vec<int>()); break;
        case kChar: put(c.c, r.vec<char>()); break;
        default: {
          std::vector<std::string> s(r.count(4));
          for (auto &x : s) x = r.str();
          put(c.s, std::move(s));
        }
      }
    }
  }
}

// The checksum of a snapshot's payload submitted as job `id`.
std::uint64_t snapshot_sum(const std::string &id, const char *payload, std::size_t n) {
  const std::string head = id + "\n";
  return checksum_of(payload, n, checksum_of(head.data(), head.size()));
}

}  // namespace

// Leaves the header as 32 zero bytes, so the result is not readable until seal_snapshot fills it
// in. Parameters come first because the reader needs them set before it builds the model, and the
// extras last because they need the model built.
std::string snapshot_of(VRXmodel *m) {
  Writer w;
  w.out.assign(kHeader, '\0');
  write_params(w, m->env);
  write_model(w, files::snapshot(m));
  write_extras(w, m);
  // The move is needed: a member of a local object is not moved on return by itself, and the whole
  // snapshot would be copied.
  return std::move(w.out);
}

// Takes what snapshot_of returned and must run once on it: the length is whatever follows the
// header, so a second call would count the first ID as payload. A string shorter than the header
// would make that length wrap around.
void seal_snapshot(std::string &snapshot, const std::string &id) {
  const std::uint32_t version = kVersion, id_length = static_cast<std::uint32_t>(id.size());
  const std::uint64_t length = snapshot.size() - kHeader;
  const std::uint64_t sum = snapshot_sum(id, snapshot.data() + kHeader, length);
  // Appended only after the length and sum are taken, which cover the payload alone. Appending may
  // move the buffer, so data() is asked for again below.
  snapshot += id;
  std::memcpy(snapshot.data(), kMagic, 8);
  std::memcpy(snapshot.data() + 8, &version, 4);
  std::memcpy(snapshot.data() + 12, &id_length, 4);
  std::memcpy(snapshot.data() + 16, &length, 8);
  std::memcpy(snapshot.data() + 24, &sum, 8);
}

// Checks header, lengths and checksum before reading the payload, then rebuilds the model in the
// order snapshot_of wrote it. The caller owns the returned model; any failure throws and leaves
// nothing behind.
VRXmodel *model_of_snapshot(const std::string &data, const std::string &id, VRXlogcallback log,
                            void *logdata) {
  if (data.size() < kHeader || std::memcmp(data.data(), kMagic, 8) != 0) damaged();
  std::uint32_t version, id_length;
  std::uint64_t length, sum;
  std::memcpy(&version, data.data() + 8, 4);
  std::memcpy(&id_length, data.data() + 12, 4);
  std::memcpy(&length, data.data() + 16, 8);
  std::memcpy(&sum, data.data() + 24, 8);
  // Tested before the lengths and the sum, so a snapshot of another version is reported as that
  // and not as damaged.
  if (version != kVersion)
    fail_job(VRX_ERROR_FILE_READ, "The job's snapshot has version " + std::to_string(version) +
                                      ", this worker reads version " + std::to_string(kVersion));
  // The second test keeps the subtraction in the third from wrapping below zero. Together they
  // require the header, payload and ID to fill the data exactly, with no byte over.
  if (id_length != kIdLength || data.size() - kHeader < id_length ||
      length != data.size() - kHeader - id_length)
    damaged();
  const std::string owner = data.substr(data.size() - id_length);
  // the sum covers the ID the snapshot names: a whole snapshot of another
  // job says whose it is, one changed anywhere fails the sum
  if (!valid_id(owner.c_str()) || snapshot_sum(owner, data.data() + kHeader, length) != sum) damaged();
  if (owner != id)
    fail_job(VRX_ERROR_FILE_READ,
             "The job's snapshot is not this job's: it was submitted as batch job " + owner);
  // Ends at the payload, so the ID behind it is never read as model data and done() below means
  // the payload was used up.
  Reader r(data.data() + kHeader, length);
  VRXenv *env = new_env();
  VRXmodel *m = nullptr;
  try {
    if (log) {  // the job's parameters are logged as they are set
      set_log_callback(env, log, logdata);
      // Set before read_params, so a LogToConsole value stored with the job replaces it.
      set_param_int(env, param_index("LogToConsole"), 1);
    }
    read_params(r, env);
    env->started = true;
    files::ModelData d = read_model(r);
    std::string err;
    if (int rc = files::build_model(env, std::move(d), &m, err)) fail_job(rc, err);
    // Set on the environment the model points to, since env is deleted before the model is
    // returned.
    if (log) set_log_callback(m->env, log, logdata);
    read_extras(r, m);
    // Bytes left over mean that writer and reader disagree on the layout, even though the sum was
    // right.
    if (!r.done()) damaged();
  } catch (...) {
    // The model goes before the environment it was built from; m is still null when the failure
    // came before the build.
    if (m) VRXfreemodel(m);
    delete_env(env);
    throw;
  }
  delete_env(env);
  return m;
}

}  // namespace vrx::batch
