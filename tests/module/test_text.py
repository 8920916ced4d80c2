import pytest

import vivazade


class Bytes(bytes):
    pass


@pytest.mark.parametrize(
    "value, expected",
    [("\u00e4", b"\xc3\xa4"), ("", b""), ("abc", b"abc"), ("\U0001f600", "\U0001f600".encode())],
)
def test_stringtobytes_encodes_text(value, expected):
    assert vivazade._stringtobytes(value) == expected
    assert vivazade._stringtobytes(string_in=value) == expected


@pytest.mark.parametrize("value", [b"abc", b"", Bytes(b"x")])
def test_stringtobytes_passes_bytes_unchanged(value):
    assert vivazade._stringtobytes(value) is value


@pytest.mark.parametrize("value", [None, 5, bytearray(b"x")])
def test_stringtobytes_refuses_objects_without_encode(value):
    with pytest.raises(AttributeError):
        vivazade._stringtobytes(value)


def test_stringtobytes_propagates_encoding_errors():
    with pytest.raises(UnicodeEncodeError):
        vivazade._stringtobytes("\ud800")


def test_bytestostring_decodes_utf8():
    assert vivazade._bytestostring(b"\xc3\xa4") == "\u00e4"
    assert vivazade._bytestostring(bytes_in=Bytes(b"ok")) == "ok"
    with pytest.raises(UnicodeDecodeError):
        vivazade._bytestostring(b"\xff")


@pytest.mark.parametrize("value", [5, None, "text", bytearray(b"x")])
def test_bytestostring_passes_other_values_unchanged(value):
    assert vivazade._bytestostring(value) is value


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: vivazade._stringtobytes(), "_stringtobytes() takes exactly 1 positional argument (0 given)"),
        (lambda: vivazade._bytestostring(b"", b""), "_bytestostring() takes exactly 1 positional argument (2 given)"),
        (lambda: vivazade._stringtobytes(s="x"), "_stringtobytes() got an unexpected keyword argument 's'"),
    ],
)
def test_argument_errors(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text
