// Test helper: runs a short numpy script with /usr/bin/python3 (the system
// interpreter that has numpy) over numbers written to a temporary file, and
// reads the numbers it prints. Tests skip when numpy is not available.
#pragma once

#include "CommandOracle.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace NumpyOracle {

inline bool Available()
{
    static int available = -1;
    if (available < 0)
        available = std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0 ? 1 : 0;
    return available == 1;
}

// The script sees the input as the 1-D float64 array `a` and prints its
// result numbers separated by white space. An empty result means failure.
inline std::vector<double> Run(const std::string& script, const std::vector<double>& input)
{
    std::string path = CommandOracle::TemporaryPattern("lumo_numpy");
    int fd = mkstemp(path.data());
    if (fd < 0)
        return {};
    FILE* file = fdopen(fd, "w");
    for (double value : input)
        std::fprintf(file, "%.17g\n", value);
    std::fclose(file);
    std::string command = "/usr/bin/python3 -c \"import numpy as np, sys; a = np.atleast_1d(np.loadtxt('" +
                          path + "')); " + script + "\" 2>/dev/null";
    std::vector<double> output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        double value;
        while (std::fscanf(pipe, "%lf", &value) == 1)
            output.push_back(value);
        pclose(pipe);
    }
    unlink(path.c_str());
    return output;
}

} // namespace NumpyOracle
