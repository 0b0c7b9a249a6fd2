// Captures what a piece of code writes to the standard output and standard
// error of the process, at the file-descriptor level, so that C stdio, C++
// streams and libraries are all caught, each channel on its own.

#ifndef VANTOREL_TESTS_CAPTURE_H
#define VANTOREL_TESTS_CAPTURE_H

#include <functional>
#include <string>

struct CapturedOutput {
    std::string out;
    std::string err;
};

CapturedOutput capture_output(const std::function<void()>& body);

#endif
