// Names for the cases of a table-driven test, made from their titles.

#ifndef VANTOREL_TESTS_TEST_NAMES_H
#define VANTOREL_TESTS_TEST_NAMES_H

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// GoogleTest allows letters, digits and underscores in test names.
inline std::string name_from_title(const char* title) {
    std::string name;
    for (const char* p = title; *p != '\0'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P, for any case type with a
// `title` member.
struct TitleName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return name_from_title(info.param.title);
    }
};

#endif
