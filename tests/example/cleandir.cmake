# Gives a test an empty output folder of its own, so no run starts from what
# an earlier one left:  cmake -DDIR=folder -P cleandir.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
