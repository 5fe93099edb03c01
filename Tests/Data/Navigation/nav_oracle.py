#!/usr/bin/python3
# Checks a navigation mesh dump against networkx: clusters are the connected
# components of the links, numbered by their first node; every search answer
# matches reachability over enabled nodes that are free or the goal, and every
# path found is a chain of links from start to goal over such nodes.
#
# Dump lines: "node i flags cluster n0 .. n7", then "path start goal ok i..."
# with the path goal first. Prints one line per fault; exits 1 when any.
import sys
import networkx as nx

IN_USE = 0x100
DISABLED = 0x200

nodes = {}
queries = []
with open(sys.argv[1]) as dump:
    for line in dump:
        f = line.split()
        if f[0] == "node":
            nodes[int(f[1])] = (int(f[2]), int(f[3]), [int(v) for v in f[4:12]])
        elif f[0] == "path":
            queries.append((int(f[1]), int(f[2]), f[3] == "1", [int(v) for v in f[4:]]))

faults = []
links = nx.DiGraph()
links.add_nodes_from(nodes)
for i, (_, _, neighbours) in nodes.items():
    for j in neighbours:
        if j != -1:
            links.add_edge(i, j)

components = sorted((sorted(c) for c in nx.connected_components(links.to_undirected())), key=lambda c: c[0])
for number, component in enumerate(components):
    for i in component:
        if nodes[i][1] != number:
            faults.append("node %d in cluster %d, component %d" % (i, nodes[i][1], number))

for start, goal, found, path in queries:
    def walkable(i):
        flags = nodes[i][0]
        return i == start or (not flags & DISABLED and (not flags & IN_USE or i == goal))
    allowed = links.subgraph([i for i in nodes if walkable(i)])
    reachable = goal in allowed and nx.has_path(allowed, start, goal)
    if found != reachable:
        faults.append("search %d -> %d answered %s, reachable %s" % (start, goal, found, reachable))
    if not found:
        continue
    if not path or path[0] != goal or path[-1] != start or len(set(path)) != len(path):
        faults.append("search %d -> %d gave path %s" % (start, goal, path))
        continue
    for later, earlier in zip(path[1:], path):
        if not allowed.has_edge(later, earlier):
            faults.append("search %d -> %d steps %d -> %d off the links" % (start, goal, later, earlier))

for fault in faults:
    print(fault)
print("checked %d nodes, %d components, %d searches" % (len(nodes), len(components), len(queries)))
sys.exit(1 if faults else 0)
