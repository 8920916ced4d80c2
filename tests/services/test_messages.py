"""The message channel and long-text splitting."""
import warnings

import pytest
import vivazade as vz


def test_message_reaches_the_log_with_a_newline(model, printed):
    printed.start(model)
    model.message("one")
    model.message("")
    model.message("two\n")
    assert printed() == ["one", "", "two", ""]


@pytest.mark.parametrize("bad", [5, b"bytes", None])
def test_message_of_non_text_writes_nothing(model, printed, bad):
    printed.start(model)
    with pytest.raises(TypeError):
        model.message(bad)
    assert printed() == []


@pytest.mark.parametrize("text, sep, length, lines", [
    ("aaa bbb ccc", " ", 5, ["aaa", "bbb", " ccc"]),
    ("  x + y - z", "+-", 6, ["x", "+ y", "- z"]),
    ("  exactly10", " ", 11, ["  exactly10"]),
    # the first window's last space is at position 1: an empty first line
    ("  exactly10!", " ", 11, ["", " exactly10!"]),
    ("", " ", 90, []),
    ("one two|three", ["|", " "], 10, ["one two", "|three"]),
    # windows without a usable separator are cut at their end
    ("abcdefghijkl", " ", 5, ["abcde", "fghij", "kl"]),
    ("ab cdefghijklmn", " ", 5, ["ab", "cdef", "ghijk", "lmn"]),
    ("a b", " ", 0, ["a", "", "b"]),
    ("abc", " ", -2, ["a", "b", "c"]),
])
def test_split_cases(recorder, text, sep, length, lines):
    recorder._splitlongmessage(text, sep, length)
    assert recorder._lines == lines


def test_split_writes_every_character_once_in_order(recorder):
    text = "x" * 7 + " " + "y" * 30 + " z"
    recorder._splitlongmessage(text, length=6)
    assert "".join(recorder._lines).replace(" ", "") == text.replace(" ", "")
    assert all(len(line) <= 6 for line in recorder._lines)


def test_split_defaults_and_keywords(recorder):
    words = " ".join(["word%02d" % i for i in range(20)])  # 139 characters
    recorder._splitlongmessage(longstring=words)
    assert recorder._lines[0] == words[:words.rfind(" ", 0, 90)]
    assert recorder._lines[1] == words[words.rfind(" ", 0, 90):]


def test_split_with_empty_separator_raises_before_writing(recorder):
    with pytest.raises(ValueError):
        recorder._splitlongmessage("a b c d", "", 3)
    assert recorder._lines == []


def test_split_goes_through_the_log(model, printed):
    printed.start(model)
    model._splitlongmessage("aaa bbb ccc", length=5)
    assert printed() == ["aaa", "bbb", " ccc"]


@pytest.mark.parametrize("call", [
    lambda m: m.message("x"),
    lambda m: m._splitlongmessage("x"),
    lambda m: m.setParam("OutputFlag", 0),
    lambda m: m.resetParams(),
    lambda m: m.getParamInfo("OutputFlag"),
    lambda m: m.copy(),
    lambda m: m.display(),
    lambda m: m.printStats(),
    lambda m: m.printQuality(),
    lambda m: m.printAttr("NumVars"),
])
def test_disposed_model_refused(env, call):
    m = vz.Model("gone", env=env)
    m.dispose()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        with pytest.raises(vz.VelrixError) as e:
            call(m)
    assert (e.value.errno, str(e.value)) == (0, "Model has already been freed")
