// The module body: the fixed sequence of imports and definitions that
// start-up runs.  Each source file of the module that defines classes or
// functions provides one definer here, and module/body.cpp calls them in
// order.
#pragma once

namespace vz::body {

// Runs the whole body; false with an exception set on the first failure.
bool run();

// Definers, in body order.
bool define_extern();       // _stringtobytes, _bytestostring
bool define_env();          // Env
bool define_var();          // Var
bool define_constr();       // Constr
bool define_sos();          // SOS
bool define_qconstr();      // QConstr
bool define_genconstr();    // GenConstr
bool define_genexpr();      // Model.addGenConstr*/getGenConstr*, GenExpr, max_ ...
bool define_model();        // Model
bool define_batch();        // Batch
bool define_util();         // _isscalar, _extract_varlike_cindex, _extract_constrlike_cindex
// Expressions (expr/).
bool define_varops();       // the operators of Var; _install_var_operators
bool define_tempconstr();   // TempConstr
bool define_linexpr();      // LinExpr
bool define_quadexpr();     // QuadExpr
bool define_quicksum();     // quicksum, _simpleexpr
bool define_column();       // Column
bool define_attrconst();    // AttrConstClass
bool define_attrutil();     // _getattrinfo, _getattr, _gettypedattrlist, ... (attribute primitives)
bool define_param();        // ParamClass
bool define_paramconst();   // ParamConstClass
bool define_exception();    // VelrixError
bool define_callback();     // CallbackClass (codes and constructor)
bool define_callback_run_methods();  // CallbackClass: per-run methods (model core)
bool define_errorconst();   // ErrorConstClass
bool define_statusconst();  // StatusConstClass
bool define_vrx();          // VRX
bool define_attrlist();     // _attrlist
bool define_velrix();       // ALLOW_DEFAULTENV_VAR, Iterable, class velrix, module functions
bool define_version();      // __version__
bool define_signatures();   // __signature__ of the classes (after every class is built)
// The signature text of a function (signatures.def), for the toolkit's sign().
const char *signature_text(const char *owner, const char *name);

// Matrix classes (matrix/).
bool define_mvar();             // MVar
bool define_mlinexpr();         // MLinExpr
bool define_mquadexpr();        // MQuadExpr
bool define_mvarops();          // the operators, comparisons and sum of MVar
bool define_mconstr();          // MConstr
bool define_mqconstr();         // MQConstr
bool define_mgenconstr();       // MGenConstr
bool define_matrix_helpers();   // _broadcast_shapes, _matmul_shape, _axis_to_axeslist, _all_refs_match
bool define_mfunctions();       // vstack, hstack, concatenate, _apply_array_manipulation_routine, ...
bool define_model_matrix();     // Model.addMVar, addMConstr, setMObjective, getA, ... (after Model)

// Tuple containers (containers/).
bool define_multidict();  // multidict
bool define_tupledict();  // tupledict
bool define_tuplelist();  // tuplelist, _isstr

}  // namespace vz::body
