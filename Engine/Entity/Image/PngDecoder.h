// PNG files of every colour type, bit depth and interlace the format defines, inflated with zlib.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Entity/Image/DecodedImage.h"

namespace Zel {

// The signature test: the PNG signature, IHDR first and whole, compression and filter method 0,
// and a colour type / bit depth pair the format allows (grey 1, 2, 4, 8, 16; grey with alpha,
// true colour and true colour with alpha 8, 16; palette 1, 2, 4, 8).
bool IsPngImage(const std::uint8_t* data, std::size_t size);

// Format 2 (R, G, B) for grey and true colour, format 1 (R, G, B, A) for grey and true colour with
// alpha and for grey and true colour whose tRNS colour key (compared at the file's depth) names a
// colour they can hold; grey gives three equal bytes. 16-bit samples keep their high byte, lower
// depths are scaled to 0..255. Palette images give format 1 when a tRNS chunk with an entry was
// seen (indices past it are opaque), else format 2, and an index past the palette is opaque
// black. Answers the empty record when the test fails, a side is outside 1..16384, a chunk runs
// past the input, the CRC of IHDR, PLTE, IDAT or IEND is wrong, IDAT or a needed PLTE is missing,
// the image data does not inflate to exactly the size the header gives, or a row's filter type
// is above 4. A tRNS chunk whose CRC is wrong is ignored.
DecodedImage DecodePngImage(const std::uint8_t* data, std::size_t size);

// Whether the image data of a PNG file inflates to the end of its stream with the stream's own
// checksum right, in one pass whose output is thrown away: answers why not ("PNG image data
// checksum mismatch", "PNG image data cut short", ...), or null. Null also for data that is no
// PNG file, which the decoder of its kind judges. For decoders that take the image data as it
// inflates and never look at the checksum.
const char* CheckPngImageStream(const std::uint8_t* data, std::size_t size);

// DecodePngImage into out, answering why the file was refused ("PNG IDAT chunk CRC mismatch",
// "PNG signature damaged", ...), or null when it decoded.
const char* ReadPngImage(const std::uint8_t* data, std::size_t size, DecodedImage& out);

}  // namespace Zel
