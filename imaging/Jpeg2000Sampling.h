#pragma once

#include <openjpeg.h>

#include <QString>

#include <cstdint>

struct Jpeg2000Geometry;

// How the first three components of a JPEG 2000 picture are sampled against the first: all
// alike, or the colour components at half its width (4:2:2) or half its width and height (4:2:0),
// which opj_decompress takes for YCC whatever colour space the file names and converts to RGB;
// anything else cannot be put together into one picture. Pictures and DICOM frames are brought
// to their size by the same code, so that both show what opj_decompress shows.
enum class Jpeg2000Sampling { Full, Half, Quarter, Other };

// As the decoder's header (or decoded picture) gives the components.
Jpeg2000Sampling Jpeg2000SamplingOf(const opj_image_t& image);
// From the size marker alone, before the library is given the stream. The colour space of a .jp2
// file is not looked at: for three components the answer is the same whatever it names.
Jpeg2000Sampling Jpeg2000SamplingOf(const Jpeg2000Geometry& geometry);

// Converts the decoded YCC components sampled as `sampling` (Half or Quarter; or Full, for a .jp2
// file whose colour box names sYCC) to interleaved RGB rows of the first component's size, 8 bits
// a sample (the top ones of deeper samples), as opj_decompress does. False when the components do
// not hold the samples the walk reads.
bool Jpeg2000SubsampledToRgb(const opj_image_t& image, Jpeg2000Sampling sampling, std::uint8_t* out);

// The words of a picture or frame refused for its sampling, for a message that names the file.
QString Jpeg2000SamplingRefusal();
