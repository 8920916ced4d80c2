"""The toolkit's own text conversion follows the module's text rule."""
import pytest


@pytest.mark.parametrize("text, length", [("abc", 3), (b"ab", 2), ("\u00e4", 2), ("", 0)])
def test_text_converts(probe, text, length):
    assert probe.utf8_length(text) == length


@pytest.mark.parametrize(
    "text, error",
    [("a\0b", ValueError), (b"a\0", ValueError), ("\ud800", UnicodeEncodeError),
     (5, TypeError), (bytearray(b"x"), TypeError)],
)
def test_text_refused(probe, text, error):
    with pytest.raises(error):
        probe.utf8_length(text)
