#pragma once

// An image record of the utility library: the file it comes from and, once decoded, its pixels.

#include <string>
#include <vector>

struct Image {
    // The file to decode, UTF-8.
    std::string path;
    int width = 0;
    int height = 0;
    // Bytes per pixel of data: 3 (red, green, blue) once decoded.
    int channels = 0;
    // width x height pixels, rows without padding.
    std::vector<unsigned char> data;
};
