#pragma once
// A series whose files hold pixels that cannot be shown, by design (a compression without a decoder,
// sample sizes or colour forms that are not supported) or because the pixel data does not give
// the first frame (pixels cut short or missing), opens with blank frames; the user is told which
// file and why, once for the series.

#include <QString>

#include <memory>
#include <vector>

class CDicomFile;

// The message for the first such file of the series, empty when every file can be shown.
QString RefusedPixelsMessage(const std::vector<std::unique_ptr<CDicomFile>>& files);
// Shows that message, when there is one, through the message box function.
void TellRefusedPixels(const std::vector<std::unique_ptr<CDicomFile>>& files);
// The same from each file's path and reason (CDicomFile::GetUnshownPixelsReason) as taken earlier.
struct RefusedFile
{
    QString path;
    QString reason;
};
QString RefusedPixelsMessage(const std::vector<RefusedFile>& files);
void TellRefusedPixels(const std::vector<RefusedFile>& files);
