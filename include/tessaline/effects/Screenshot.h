#pragma once

// A screenshot of the current OpenGL read buffer, kept in memory as a JPEG and a BMP file image.
// The host calls capture on its drawing thread with its context current and then reads the
// bytes; nothing inside the engine captures. Each capture replaces the images of the one before.
// The object has no lock.

#include <tessaline/Export.h>

#include <cstddef>

namespace Marvane::Tessaline::SDK::Engine {

class TESSALINE_ENGINE_API Screenshot {
public:
    // Holds no image; every size is 0 and every array null.
    Screenshot();
    // Copies own their own arrays. An allocation failure leaves a copy empty and an assigned
    // object as it was (and is logged).
    Screenshot(const Screenshot& other);
    Screenshot& operator=(const Screenshot& other);
    virtual ~Screenshot();

    // Reads the lower-left w x h pixels of the current read buffer and makes the images from
    // them. True when a JPEG image of at least one byte was produced. A size below 1 x 1, or one
    // whose 32-bit image or BMP file would reach 2^31 bytes, is refused (false) and the previous
    // images stay. A failure after the read (no memory) leaves no image and every size 0; a
    // libjpeg error leaves no JPEG (size 0, data null) but keeps the BMP. The read packs rows
    // tightly into client memory whatever pack alignment, row length, skips or pack buffer the
    // host has set, and puts that state back. (A surfaceless context has no default framebuffer:
    // bind one whose read buffer holds the picture.)
    bool capture(int w, int h);

    // The arrays without copying; valid until the next capture, clear or destruction. Null and 0
    // while there is no image.
    unsigned char* getJPEGData() const { return jpegData; }
    int getJPEGSize() const { return jpegSize; }
    unsigned char* getBMPData() const { return bmpData; }
    int getBMPSize() const { return bmpSize; }

protected:
    // After a capture: B, G, R, A per pixel, rows from the top of the picture down.
    unsigned char* getImageData32Bit() const { return imageData32Bit; }
    // After a capture: B, G, R per pixel, rows of stride24 bytes (padded with zeros to a multiple
    // of 4) from the bottom of the picture up.
    unsigned char* getImageData24Bit() const { return imageData24Bit; }

    // Frees the four arrays and zeroes every size, so no size outlives its array.
    void clear();
    // Each frees one array; the JPEG and BMP ones also zero their size.
    void clearJPEGData();
    void clearBMPData();
    void clearScreenshotImageData32Bit();
    void clearScreenshotImageData24Bit();

    // The steps of capture, on the stored width and height. Each one logs and does nothing when
    // the array it works on is missing.
    // A new zero-padded 24-bit copy of the still bottom-up 32-bit image (R, G, B; alpha dropped).
    void transform32BitImageTo24BitImage();
    // Turns the 32-bit image upside down (bottom-up to top-down).
    void invertVertical32BitImage();
    // Exchanges bytes 0 and 2 of every pixel.
    void swapRBchannel32BitImage();
    void swapRBchannel24BitImage();

    // An upright JPEG (quality 100, every quantisation entry 1) of the bottom-up RGB rows of
    // pixels, w x h pixels, rows of stride24(w) bytes. output must be null; it receives an array
    // of exactly the answered size, allocated with malloc. Answers 0 and leaves output null on
    // any failure.
    int createJPG(unsigned char* pixels, int w, int h, unsigned char*& output);
    // A 24-bit BMP file image of the bottom-up BGR rows of pixels (w x h pixels, rows of
    // stride24(w) bytes). output must be null; it receives an array of the answered size
    // (54 + stride24(w) x h bytes). Answers 0 and leaves output null on failure.
    int createBMP(unsigned char* pixels, int w, int h, unsigned char*& output);

private:
    // Bytes of one 24-bit row of the given width, padded to whole 32-bit words.
    static std::size_t stride24For(int pixelsWide);
    // Replaces this object's images with copies of other's; on an allocation failure it holds
    // no image and answers false.
    bool copyArraysFrom(const Screenshot& other) noexcept;
    void swapWith(Screenshot& other) noexcept;

    int width = 0;
    int height = 0;
    unsigned char* imageData32Bit = nullptr;
    unsigned char* imageData24Bit = nullptr;
    int jpegSize = 0;
    // Allocated with malloc.
    unsigned char* jpegData = nullptr;
    int bmpSize = 0;
    unsigned char* bmpData = nullptr;
};

} // namespace Marvane::Tessaline::SDK::Engine
