#pragma once

#include <QByteArray>
#include <cstdint>
#include <utility>
#include <vector>

class CDicomHeader;
class CDicomTag;
class MCImage;

// Header updates that follow a rotation or flip of the pixels, so that the
// direction cosines, the Patient Orientation letters and the graphic overlay
// planes keep matching the turned image. They live here rather than in the
// DICOM library because the overlay planes are turned with MCImage.

// The five geometric transforms, in the directions of MCImage: left is
// MCImage::Rotate90(0) (counter-clockwise), right is MCImage::Rotate90(1).
enum class HeaderTransform { RotateLeft, RotateRight, Rotate180, FlipHorizontal, FlipVertical };

// The pixels of image turned as the transform says; false when the image could not be turned.
bool ApplyImageTransform(MCImage& image, HeaderTransform transform);

// Patient Orientation bytes after the transform: the values are exchanged and
// their letters inverted as a whole (A/P, F/H, L/R), each value keeping its
// letters in order; padding at the end stays at the end. Same length as value.
QByteArray TransformPatientOrientation(const QByteArray& value, HeaderTransform transform);

// Rewrites Image Orientation (Patient) (0020,0037) when the header has six
// cosines ("%f" six times, a blank appended to an odd length, independent of the
// locale) and Patient Orientation (0020,0020) in place. The two out-parameters
// are set to the elements as they now stand in the header (null when missing or,
// for the cosines, not usable). The 90-degree turns also exchange the two values
// of the pixel spacing elements, (0028,0030) and (0018,1164), that hold two.
// Cosines and a spacing that only an enhanced file's functional groups hold are
// turned into top-level elements when every frame has the same; differing
// per-frame values are left as they are.
void TransformOrientation(CDicomHeader& header, HeaderTransform transform, CDicomTag*& orientation,
                          CDicomTag*& patientOrientation);

// Turns every graphic ("G") overlay plane of groups 6000 to 601E exactly as the
// pixels (every frame of a multi-frame overlay); the 90-degree turns exchange
// Overlay Rows and Overlay Columns. Planes whose data is shorter than their size
// says are left as they are.
void TransformOverlays(CDicomHeader& header, HeaderTransform transform);

// Every element of header the two calls above may rewrite, as (group, element): Patient
// Orientation, Image Orientation (Patient), the two pixel spacings, the pixel aspect ratio, and the
// rows, columns and data of each overlay group of 6000 to 601E that has a type. Whether the header
// holds them is for the caller to ask.
std::vector<std::pair<uint16_t, uint16_t>> TransformedElements(const CDicomHeader& header);

void RotateOrientationLeft(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation);
void RotateOrientationRight(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation);
void RotateOrientation180(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation);
void FlipOrientationHorizontal(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation);
void FlipOrientationVertical(CDicomHeader& header, CDicomTag*& orientation, CDicomTag*& patientOrientation);

void RotateOverlaysLeft(CDicomHeader& header);
void RotateOverlaysRight(CDicomHeader& header);
void RotateOverlays180(CDicomHeader& header);
void FlipOverlaysHorizontal(CDicomHeader& header);
void FlipOverlaysVertical(CDicomHeader& header);
