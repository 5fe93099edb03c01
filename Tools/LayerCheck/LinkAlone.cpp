// Linked with every object of one layer's library and nothing above it: the
// link fails when that layer calls up. Running it only shows that it linked.
int main() { return 0; }
