// The model's message channel (Model.message is in solverenvs.cpp): every line a model prints goes through
// self.message (looked up on the object each time, so a subclass sees every
// line), long texts through self._splitlongmessage.
#pragma once

#include "toolkit/classbuilder.hpp"
#include "toolkit/ref.hpp"

namespace vz::model::print {

// self.message(line).
bool say(PyObject *self, PyObject *line);
bool say(PyObject *self, const char *line);
// fmt % args with the interpreter's own formatting (args a tuple, or one
// value that is not a tuple).
Ref format(const char *fmt, PyObject *args);
// self.message(fmt % args).
bool sayf(PyObject *self, const char *fmt, PyObject *args);
// self._splitlongmessage(text) or, with sep, (text, sep).
bool split(PyObject *self, PyObject *text, const char *sep = nullptr);

void add_message_members(ClassBuilder &cls);

}  // namespace vz::model::print
