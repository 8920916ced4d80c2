"""Graph helpers shared by the lazy-constraint TSP tests and benchmark."""


def components(n, edges):
    """The connected components of nodes 0..n-1 joined by `edges`."""
    parent = list(range(n))

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    for i, j in edges:
        parent[find(i)] = find(j)
    groups = {}
    for v in range(n):
        groups.setdefault(find(v), []).append(v)
    return list(groups.values())
