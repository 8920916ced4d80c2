// Help texts of Batch.
#include "env/batchdoc.hpp"

namespace vz::batchdoc {

// Every argument must be a string literal, because the pieces are joined by compile-time
// concatenation. The routine, args, result and example texts get their six-space indent and
// newline here, while purpose is pasted as it stands and must bring both for each of its lines.
// The closing indent is left to the caller, so that dispose can add a section after the example.
#define VZ_BATCH_DOC(routine, purpose, args, result, example) \
  "\n"                                                        \
  "    ROUTINE:\n"                                            \
  "      " routine "\n"                                       \
  "\n"                                                        \
  "    PURPOSE:\n" purpose                                    \
  "\n"                                                        \
  "    ARGUMENTS:\n"                                          \
  "      " args "\n"                                          \
  "\n"                                                        \
  "    RETURN VALUE:\n"                                       \
  "      " result "\n"                                        \
  "\n"                                                        \
  "    EXAMPLE:\n"                                            \
  "      " example "\n"

// Written out in full because it lists methods and attributes and has no routine sections. A const
// array at namespace scope has internal linkage unless declared extern first, so each text here
// also needs its declaration in the included header.
const char cls[] =
    "\n"
    "  Velrix batch object.  Commonly used methods on batch objects are:\n"
    "    abort(): Abort the processing of this batch request.\n"
    "    discard(): Remove all data of this batch request from the service.\n"
    "    dispose(): Free the resources associated with this object.\n"
    "    getJSONSolution(): Retrieve the solution of the request as JSON text.\n"
    "    update(): Fetch the latest attribute values of the request.\n"
    "\n"
    "  Batch attributes can be queried with batch.attrname.  They are:\n"
    "    BatchErrorCode: Last error code of the request.\n"
    "    BatchErrorMessage: Last error message of the request.\n"
    "    BatchID: Identifier of the request.\n"
    "    BatchStatus: Status of the request (VRX.BATCH_CREATED, ...).\n"
    "  ";

// The trailing underscore keeps the name apart from the C library's abort(). The first argument
// becomes the line "      abort()" under ROUTINE, and the literal after the macro ends the text
// with a four-space indent.
const char abort_[] = VZ_BATCH_DOC(
    "abort()",
    "      Abort the processing of this batch request.  The service changes\n"
    "      its status to VRX.BATCH_ABORTED.\n",
    "None.", "None.", "batch.abort()") "    ";

const char retry[] = VZ_BATCH_DOC(
    "retry()",
    "      Retry a batch request that failed or was aborted.  The service\n"
    "      changes its status to VRX.BATCH_SUBMITTED.\n",
    "None.", "None.", "batch.retry()") "    ";

// A purpose of several lines repeats the indent and the newline in each literal; without them the
// lines would run together.
const char discard[] = VZ_BATCH_DOC(
    "discard()",
    "      Remove all input and output data of this batch request from the\n"
    "      service, its stored solution included.  Further queries of the\n"
    "      request fail with VRX.ERROR_DATA_NOT_AVAILABLE (10005).\n",
    "None.", "None.", "batch.discard()") "    ";

const char update[] = VZ_BATCH_DOC(
    "update()",
    "      Fetch the latest values of the attributes of this batch request.\n",
    "None.", "None.", "batch.update()") "    ";

const char getjsonsolution[] = VZ_BATCH_DOC(
    "getJSONSolution()",
    "      Retrieve the solution of this batch request as JSON text.  It is\n"
    "      only available when the status is VRX.BATCH_COMPLETED.\n",
    "None.", "The solution as a JSON string.", "text = batch.getJSONSolution()") "    ";

// The extra literals continue the text after the EXAMPLE section, so the four-space ending comes
// after NOTES here.
const char dispose[] = VZ_BATCH_DOC(
    "dispose()",
    "      Free all resources associated with this Batch object.\n",
    "None.", "None.", "batch.dispose()")
    "\n"
    "    NOTES:\n"
    "      After this method is called, this Batch object must no longer be used.\n"
    "    ";

// Spelled out because the macro would also emit ARGUMENTS, RETURN VALUE and EXAMPLE sections.
const char close[] =
    "\n"
    "    ROUTINE:\n"
    "      close()\n"
    "\n"
    "    PURPOSE:\n"
    "      Synonymous to Batch.dispose().\n"
    "    ";

// The example uses single quotes, which need no escaping inside the C++ literal.
const char writejsonsolution[] = VZ_BATCH_DOC(
    "writeJSONSolution()",
    "      Write the solution of this batch request to a file as JSON text.\n"
    "      It is only available when the status is VRX.BATCH_COMPLETED.\n",
    "filename: Name of the file to write.", "None.",
    "batch.writeJSONSolution('solution.json')") "    ";

#undef VZ_BATCH_DOC

}  // namespace vz::batchdoc
