# Source files (relative to the top folder) kept out of unity batches: they
# define file-local names that another file of the same target defines too.
# Renaming the clash away takes a file off this list.
set(LUMO_UNITY_SKIP
)
