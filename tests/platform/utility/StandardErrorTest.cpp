/*
 * Captures standard error and compares the exact bytes written by the wide and UTF-8 helpers,
 * before and after the C stream is made wide.
 */
#include "support/StderrCapture.h"

#include <utility/StandardError.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cwchar>

namespace {

TEST(StandardError, WritesWideMessagesAsUtf8WhateverTheStreamOrientation)
{
    tessaline::test::StderrCapture capture;
    StandardError::writeWide(L"Error: can't open |/scans/\u00e9t\u00e9.tsl| to read chunks!\n");
    // A C stream made wide drops narrow output; the helper writes to the descriptor instead.
    std::fwide(stderr, 1);
    StandardError::writeWide(L"Error reading |x| at chunk 4294967295.\n");
    StandardError::writeUtf8("bad \xFF kept\n");
    // A lone surrogate has no UTF-8 form, so the replacement character U+FFFD, bytes EF BF BD, is
    // expected.
    StandardError::writeWide(std::wstring(1, static_cast<wchar_t>(0xD800)));
    capture.release();
    EXPECT_EQ(capture.text(), "Error: can't open |/scans/\xC3\xA9t\xC3\xA9.tsl| to read chunks!\n"
                              "Error reading |x| at chunk 4294967295.\n"
                              "bad \xFF kept\n"
                              "\xEF\xBF\xBD");
}

} // namespace
