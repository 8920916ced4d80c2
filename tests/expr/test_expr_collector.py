"""An expression's own term lists are not in the collector's lists: the
expression stands for them.  A cycle through those lists is still freed,
and what the collector reports an expression holds are its terms."""
import copy
import gc
import pickle
import weakref

import pytest
import vivazade as vz


@pytest.fixture
def model():
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    yield m
    m.dispose()
    env.dispose()


def _inplace(x, y):
    e = vz.LinExpr()
    e += 2 * x
    e.add(y, 3.0)
    return e


MAKERS = [
    ("term", lambda x, y: 2 * x),
    ("sum", lambda x, y: x + 2 * y + 1),
    ("wrapped", lambda x, y: vz.LinExpr(x)),
    ("pairs", lambda x, y: vz.LinExpr([(1.0, x), (2.0, y)])),
    ("lists", lambda x, y: vz.LinExpr([1.0, 2.0], [x, y])),
    ("copied", lambda x, y: (x + y).copy()),
    ("scaled", lambda x, y: 3.0 * (x + y)),
    ("quicksum", lambda x, y: vz.quicksum([x, 2 * y, x])),
    ("in place", _inplace),
    ("chained", lambda x, y: sum((x + y for _ in range(300)), vz.LinExpr())),
    ("quadratic", lambda x, y: x * y + 2 * x + 1),
    ("quadratic sum", lambda x, y: x * y + (x * x + y)),
    ("product", lambda x, y: (x + 2 * y + 1) * (y + 3)),
    ("times a variable", lambda x, y: (x + 1) * y),
    ("scaled quadratic", lambda x, y: 2.0 * (x * y + x)),
    ("quadratic copied", lambda x, y: vz.QuadExpr(x * y + x)),
]
FLAT_LINEAR = MAKERS[:9]
QUADRATIC = MAKERS[10:]


@pytest.mark.parametrize("name, make", MAKERS, ids=[n for n, _ in MAKERS])
def test_a_cycle_through_the_terms_is_freed(model, name, make):
    x, y = model.addVar(), model.addVar()
    model.update()
    e = make(x, y)
    holder = type("Holder", (), {})()
    holder.e = e
    x._holder = holder  # x -> holder -> e -> (its term list) -> x
    gone = weakref.ref(holder)
    del e, holder
    model.remove(x)
    model.update()  # the model lets go of x
    del x
    gc.collect()
    assert gone() is None


@pytest.mark.parametrize("name, make", FLAT_LINEAR, ids=[n for n, _ in FLAT_LINEAR])
def test_an_expression_is_one_tracked_object(model, name, make):
    x, y = model.addVar(), model.addVar()
    model.update()
    gc.collect()
    before = len(gc.get_objects())
    kept = [make(x, y) for _ in range(100)]
    assert len(gc.get_objects()) - before == 100 + 1  # and the list `kept`
    assert all(any(r is x or r is y for r in gc.get_referents(e)) for e in kept)


@pytest.mark.parametrize("name, make", QUADRATIC, ids=[n for n, _ in QUADRATIC])
def test_a_quadratic_expression_is_at_most_two_tracked_objects(model, name, make):
    # the QuadExpr and its linear part
    x, y = model.addVar(), model.addVar()
    model.update()
    gc.collect()
    before = len(gc.get_objects())
    kept = [make(x, y) for _ in range(100)]
    assert len(gc.get_objects()) - before <= 2 * 100 + 1


def test_copies_and_pickled_states_do_not_share_the_lists(model):
    x, y = model.addVar(), model.addVar()
    model.update()
    e = 2 * x + y + 1
    state = e.__reduce__()[2]
    for st in state:
        for part in st[1:]:
            part.append(x)  # changing the state changes nothing of e
    assert e.size() == 2 and str(e) == str(2 * x + y + 1)
    f = copy.copy(e)
    f += x
    assert (e.size(), f.size()) == (2, 3)
    assert pickle.loads(pickle.dumps(vz.LinExpr(3.0))).getConstant() == 3.0


def test_a_record_is_itself_and_its_expression_to_the_collector(model):
    x, y = model.addVar(), model.addVar()
    model.update()
    gc.collect()
    before = len(gc.get_objects())
    kept = [x + 2 * y <= 3 for _ in range(100)]
    assert len(gc.get_objects()) - before == 2 * 100 + 1
    t = kept[0]
    assert (t._sense, t._rhs) == ("<", 3) and t._lhs.size() == 2
    t._note = [t]  # a record may still be given fields of its own
    gone = weakref.ref(t)
    del t, kept
    gc.collect()
    assert gone() is None
