#pragma once
// A series whose files hold pixels that cannot be shown, by design (a compression without a decoder,
// sample sizes or colour forms that are not supported) or because the pixel data does not give
// the first frame (pixels cut short or missing), opens with blank frames; the user is told which
// file and why, once for the series.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class CDicomFile;

// The one sentence said of such a file wherever it is said: "x.dcm" cannot be shown: <reason>
// (the same form as RefusedFileText: a quoted name, the reason without a full stop).
QString CannotBeShownText(const QString& path, const QString& reason);
// Why a file named as a DICOM file (by a disc's record, a series) did not open when nothing more
// is known: "it is no DICOM file that could be read".
QString UnreadableDicomReason();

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

// Files of a series that did not open at all, refused whole for what they would cost
// (CDicomFile::GetOpenRefusal): kept by the collector below for the route's one message, which
// names each with its reason; with no collector, said here in one message of their own.
void TellRefusedFiles(const std::vector<RefusedFile>& files);
// The sentence said of such a file: "x.dcm" did not open: <reason>
QString RefusedFileText(const QString& path, const QString& reason);

// While one lives, the messages above are kept in it instead of shown (the last one made takes
// them), so that an open of several files can say them with the rest in one message. Made and
// used on the window's thread.
class RefusedPixelsCollector
{
public:
    RefusedPixelsCollector();
    ~RefusedPixelsCollector();
    RefusedPixelsCollector(const RefusedPixelsCollector&) = delete;
    RefusedPixelsCollector& operator=(const RefusedPixelsCollector&) = delete;

    // The messages kept since the last call, without the blanks a message box ends with.
    QStringList Take();
    // TellRefusedPixels' way in.
    void Keep(const QString& text) { m_messages << text; }
    // The files refused whole since the last call (TellRefusedFiles), in order.
    std::vector<RefusedFile> TakeRefusedFiles();
    void KeepRefusedFiles(const std::vector<RefusedFile>& files);
    // Whether one lives (on the window's thread).
    static bool Active();

private:
    RefusedPixelsCollector* m_previous;
    QStringList m_messages;
    std::vector<RefusedFile> m_refusedFiles;
};
