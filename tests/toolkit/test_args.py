"""Argument binding: positions and keywords fill the slots in parameter
order, an optional one left unset; the refusals name the function."""
import pytest


@pytest.mark.parametrize(
    "args, kwargs, slots",
    [((1, 2), {}, (1, 2, None)),
     ((1, 2, 3), {}, (1, 2, 3)),
     ((1,), {"third": 3, "second": 2}, (1, 2, 3)),
     ((), {"second": 2, "first": 1}, (1, 2, None))],
)
def test_slots_filled(probe, args, kwargs, slots):
    assert probe.bound(*args, **kwargs) == slots


@pytest.mark.parametrize(
    "call, message",
    [(lambda p: p.bound(1), "bound() takes at least 2 positional arguments (1 given)"),
     (lambda p: p.bound(1, third=3), "bound() takes at least 2 positional arguments (1 given)"),
     (lambda p: p.bound(second=2), "bound() takes at least 2 positional arguments (0 given)"),
     (lambda p: p.bound(1, 2, 3, 4), "bound() takes at most 3 positional arguments (4 given)"),
     (lambda p: p.bound(1, 2, first=1), "bound() got multiple values for keyword argument 'first'"),
     (lambda p: p.bound(1, 2, fourth=4), "bound() got an unexpected keyword argument 'fourth'"),
     (lambda p: p.utf8_length(), "utf8_length() takes exactly 1 positional argument (0 given)"),
     (lambda p: p.set_flag(1), "set_flag() takes exactly 0 positional arguments (1 given)"),
     (lambda p: p.set_flag(x=1), "set_flag() got an unexpected keyword argument 'x'")],
)
def test_refused(probe, call, message):
    with pytest.raises(TypeError) as e:
        call(probe)
    assert str(e.value) == message
