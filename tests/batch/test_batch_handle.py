"""The Batch handle itself: opening, attribute access, its states, equality,
the printed form and dir()."""
import ctypes
import inspect
import pathlib

import pytest
import vivazade as vz

from batchjobs import store_env, tagged_lp, wait_status
from batchlib import SlotsHeld, lib

VRX = vz.VRX
DATA_NOT_AVAILABLE = 10005
FREED = "Batch has already been freed"
LIBRARY_NAMES = ["BatchErrorCode", "BatchErrorMessage", "BatchID", "BatchStatus"]

from batchlib import needs_hooks  # noqa: E402
from vrxlib import TEST_HOOKS  # noqa: E402

pytestmark = needs_hooks
if TEST_HOOKS:
    lib.vrx_batch_read_fault_test.argtypes = [ctypes.c_int]
    lib.vrx_batch_read_fault_test.restype = None


@pytest.fixture
def done(env):
    """The ID of a completed job of the tagged LP."""
    batchid = tagged_lp(env).optimizeBatch()
    with vz.Batch(batchid, env) as b:
        assert wait_status(b) == VRX.BATCH_COMPLETED
    return batchid


@pytest.fixture
def batch(env, done):
    b = vz.Batch(done, env)
    yield b
    b.dispose()


@pytest.fixture
def read_faults():
    yield lambda n: lib.vrx_batch_read_fault_test(n)
    lib.vrx_batch_read_fault_test(0)


def test_the_class_is_plain_and_unhashable():
    assert vz.Batch.__mro__ == (vz.Batch, object)
    assert vz.Batch.__hash__ is None
    assert isinstance(vz.Batch.__dict__["__new__"], staticmethod)
    public = [k for k, v in vz.Batch.__dict__.items() if not k.startswith("__")]
    assert public == ["dispose", "close", "abort", "retry", "discard", "update",
                      "getJSONSolution", "writeJSONSolution"]


def test_help_texts():
    doc = vz.Batch.__doc__
    for line in ("abort()", "discard()", "dispose()", "getJSONSolution()", "update()",
                 *LIBRARY_NAMES):
        assert line in doc
    assert "Synonymous to Batch.dispose()" in vz.Batch.close.__doc__
    assert "NOTES:" in vz.Batch.dispose.__doc__
    for name in ("abort", "retry", "discard", "update", "getJSONSolution",
                 "writeJSONSolution"):
        text = getattr(vz.Batch, name).__doc__
        assert all(part in text for part in ("ROUTINE:", "PURPOSE:", "ARGUMENTS:",
                                            "RETURN VALUE:", "EXAMPLE:")), name
    assert "filename" in vz.Batch.writeJSONSolution.__doc__
    assert vz.Batch.__init__.__doc__ is None and vz.Batch.__getattr__.__doc__ is None
    assert str(inspect.signature(vz.Batch)) == "(batchID, env=None)"
    assert str(inspect.signature(vz.Batch.writeJSONSolution)) == "(self, filename)"


def test_the_identifier_is_sent_as_its_str_text(env):
    with pytest.raises(vz.VelrixError) as e:
        vz.Batch(12345, env)
    assert e.value.errno == DATA_NOT_AVAILABLE and "'12345'" in str(e.value)


@pytest.mark.parametrize("name", ["BatchStatus", "batchstatus", "BATCHSTATUS", "bAtChStAtUs"])
def test_attribute_names_match_in_any_letter_case(batch, name):
    assert getattr(batch, name) == VRX.BATCH_COMPLETED


def test_the_attribute_constants_read_the_values(batch, done):
    assert getattr(batch, VRX.Attr.BatchID) == done
    assert getattr(batch, VRX.Attr.BatchStatus) == VRX.BATCH_COMPLETED
    assert type(batch.BatchErrorCode) is int and batch.BatchErrorMessage == ""


def test_unknown_names_and_the_freed_state(batch):
    assert not hasattr(batch, "NoSuchAttribute")
    with pytest.raises(AttributeError) as e:
        batch._never_stored  # an underscore name reaches the library too
    assert str(e.value) == vz.VelrixError(0, batch).message != ""
    assert "_never_stored".lower() in str(e.value)
    batch.dispose()
    for name in ("BatchStatus", "NoSuchAttribute", "_never_stored"):
        with pytest.raises(vz.VelrixError) as e:
            hasattr(batch, name)  # not an AttributeError: hasattr lets it through
        assert (e.value.errno, str(e.value)) == (0, FREED)


@pytest.mark.parametrize("name", ["BatchStatus", "batchid", "BatchErrorMessage"])
def test_library_attributes_cannot_be_set(batch, name):
    with pytest.raises(AttributeError) as e:
        setattr(batch, name, 3)
    assert str(e.value) == f"Attribute '{name}' cannot be set"
    assert batch.BatchStatus == VRX.BATCH_COMPLETED


def test_writes_of_unknown_names_and_on_a_freed_handle(batch):
    with pytest.raises(AttributeError) as e:
        batch.Nonexistent = 1
    assert "nonexistent" in str(e.value)
    assert "Nonexistent" not in batch.__dict__
    batch.dispose()
    with pytest.raises(vz.VelrixError) as e:
        batch.BatchStatus = 1
    assert (e.value.errno, str(e.value)) == (0, FREED)


def test_underscore_names_are_stored_in_every_state(batch):
    batch._mine = 1
    assert batch._mine == 1 and "_mine" in dir(batch)
    batch.dispose()
    batch._later = [2]
    assert batch._later == [2] and "_later" in dir(batch)
    with pytest.raises(IndexError):
        setattr(batch, "", 0)


def test_dir_lists_class_instance_and_library_names_once_sorted(batch):
    names = dir(batch)
    assert names == sorted(set(names))
    for name in ["abort", "getJSONSolution", "_cbatch", "_cenv", "_uenv", *LIBRARY_NAMES]:
        assert names.count(name) == 1, name
    batch.dispose()
    freed = dir(batch)
    assert not set(LIBRARY_NAMES) & set(freed) and "_cbatch" in freed


def test_dispose_clears_the_fields_and_a_second_call_does_nothing(batch, env):
    assert batch._uenv is env and batch._cenv is not None
    assert batch.dispose() is None
    assert (batch._cbatch, batch._cenv, batch._uenv) == (None, None, None)
    assert batch.close() is None and batch.dispose() is None
    assert repr(batch) == "<vivazade.Batch, invalid or closed state>"


def test_requests_after_dispose_hand_the_library_no_job(batch, tmp_path):
    batch.dispose()
    for call in (batch.abort, batch.retry, batch.discard, batch.update, batch.getJSONSolution,
                 lambda: batch.writeJSONSolution(str(tmp_path / "s.json"))):
        with pytest.raises(vz.VelrixError) as e:
            call()
        assert e.value.errno != 0 and str(e.value) == "Failed to create batch request"
    assert not (tmp_path / "s.json").exists()


def test_the_printed_form_and_equality(env, batch, done):
    assert repr(batch) == f"<vivazade.Batch, ID {done}>"
    other = vz.Batch(done, env)
    assert batch == other and not (batch != other)
    assert batch != done and not (batch == done)
    with pytest.raises(TypeError):
        {batch}
    with pytest.raises(TypeError):
        {other: 1}
    other.dispose()
    with pytest.raises(vz.VelrixError):
        batch == other  # a freed side cannot give its BatchID


def test_the_with_block_frees_the_handle_and_lets_the_exception_through(env, done):
    handle = vz.Batch(done, env)
    with pytest.raises(KeyError):
        with handle as b:
            assert b is handle and b.BatchID == done
            raise KeyError("inside")
    assert b._cbatch is None and b._cenv is None


def test_a_disposed_env_is_handed_over_as_no_environment(store, done):
    e = store_env(store)
    e.dispose()
    with pytest.raises(vz.VelrixError) as err:
        vz.Batch(done, e)
    assert err.value.errno != 0 and str(err.value) == "Failed to create environment"


def test_a_failed_constructor_leaves_a_handle_that_finalises_quietly(env):
    b = vz.Batch.__new__(vz.Batch)
    assert b.__dict__ == {"_cbatch": None}
    with pytest.raises(vz.VelrixError):
        b.__init__("0" * 32, env)
    assert b.__dict__ == {"_cbatch": None}  # _cenv and _uenv never reached
    assert repr(b) == "<vivazade.Batch, invalid or closed state>"
    b.__del__()
    assert b.__dict__ == {"_cbatch": None, "_cenv": None, "_uenv": None}


def test_json_of_a_job_not_completed_raises_the_library_code(env, store):
    held = SlotsHeld(store)  # no worker can take the job
    try:
        with vz.Batch(tagged_lp(env).optimizeBatch(), env) as b:
            assert b.BatchStatus == VRX.BATCH_SUBMITTED
            with pytest.raises(vz.VelrixError) as e:
                b.getJSONSolution()
            assert e.value.errno == DATA_NOT_AVAILABLE
            assert str(e.value) == vz.VelrixError(0, b).message != ""
            with pytest.raises(vz.VelrixError) as e:
                b.writeJSONSolution(b"never.json")
            assert e.value.errno == DATA_NOT_AVAILABLE
    finally:
        held.release()


def test_a_path_object_as_file_name_is_refused_before_the_library(batch, tmp_path):
    with pytest.raises(AttributeError):
        batch.writeJSONSolution(pathlib.Path(tmp_path / "s.json"))
    assert not (tmp_path / "s.json").exists()


@pytest.mark.parametrize("name", ["BatchStatus", "BatchErrorCode", "BatchID",
                                  "BatchErrorMessage"])
def test_a_failed_value_read_is_an_attribute_error_with_the_job_s_text(batch, read_faults,
                                                                       name):
    read_faults(1)  # the flags call succeeds, the typed read then fails
    with pytest.raises(AttributeError) as e:
        getattr(batch, name)
    assert str(e.value) == "Injected read failure"
    assert getattr(batch, name) is not None  # the next read works again


def test_dir_skips_a_name_the_library_did_not_deliver(batch, read_faults):
    read_faults(1)
    names = dir(batch)
    assert len(set(LIBRARY_NAMES) & set(names)) == 3
    assert set(LIBRARY_NAMES) <= set(dir(batch))
