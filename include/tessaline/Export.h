#pragma once

// The engine library is built with hidden visibility; exported classes and functions carry this
// macro. The same definition serves the library and its hosts.
#define TESSALINE_ENGINE_API __attribute__((visibility("default")))
