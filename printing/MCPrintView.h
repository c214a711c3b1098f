#pragma once

#include <QDate>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

class IPrintSource;
class QPageLayout;
class QPainter;

// The paper and its printable part in whole millimetres.
struct MCPaperGeometry
{
    int paperWidth = 0;
    int paperHeight = 0;
    QRect printable;  // x, y, width, height

    bool IsValid() const
    {
        return paperWidth > 0 && paperHeight > 0 && printable.width() > 0 && printable.height() > 0;
    }
    // Paper = the layout's full page, printable = its paint rectangle (inside the margins).
    static MCPaperGeometry FromPageLayout(const QPageLayout& layout);
};

// Where a page is drawn: the drawing area in device pixels and the device's resolution. On the
// printer the area is the whole paper; on screen it is the widget.
struct MCDrawTarget
{
    QSize area;
    double dpiX = 96;
    double dpiY = 96;
    bool printing = false;
    // A preview's pages are counted as the printer counts them at this resolution (0: 300 dpi),
    // so the preview shows the pages the job will print whatever the window's size.
    double pageDpi = 0;
};

// Header and footer lines of every page.
struct MCPrintBands
{
    bool headerText = false;
    bool headerDate = false;
    bool headerPageNumber = false;
    bool footerText = false;
    bool footerDate = false;
    bool footerPageNumber = false;
    QString header;
    QString footer;

    bool HasHeader() const { return headerText || headerDate || headerPageNumber; }
    bool HasFooter() const { return footerText || footerDate || footerPageNumber; }
    // The user options "Print Header", "Header", ... of this run.
    static MCPrintBands FromUserOptions();
};

// One image box of an image page.
struct MCPrintImageBox
{
    int frame = 0;
    QRect box;
};

// Everything the pages of one target share; pagination and drawing both use it.
struct MCPrintLayout
{
    double scale = 0;        // D: paper to drawing area
    QRect paper;             // the paper scaled by D, in the drawing area
    QRect pageArea;          // printable area scaled by D, after the header and footer bands
    QRect fullPageArea;      // the same before the bands
    QRect headerBand;        // empty without header
    QRect footerBand;        // empty without footer
    int bandFontPixels = 1;
    int tableFontPixels = 1;
    int point = 1;           // one point in device pixels (lines)
    int rowHeight = 1;
    int rowsPerPage = 0;
    int fixedRowsPerPage = 0;  // a preview's rows a page, taken from the printer's layout (0: from the page area)
    int tablePages = 0;
    int imagePages = 0;
    int pageCount = 0;
    int columns[4] = {0, 0, 0, 0};  // widths of tag, name, VR and length; the value takes the rest
    int gapX = 0;
    int gapY = 0;
};

// Lays out and draws the printed pages of one document: the element table of the series header,
// then pages of 1, 2 or 6 frames, each page with optional header and footer lines. One renderer
// serves the preview and the printer.
class MCPrintView
{
public:
    explicit MCPrintView(IPrintSource* source = nullptr);

    void SetSource(IPrintSource* source) { m_source = source; }
    IPrintSource* GetSource() const { return m_source; }

    // The printer's paper. An invalid geometry (a printer with no size) is ignored: the previous
    // one stays.
    bool SetPaper(const MCPaperGeometry& paper);
    const MCPaperGeometry& GetPaper() const { return m_paper; }

    // Recomputes the layout and the pages for the target and shows page 0.
    void UpdateLayout(const MCDrawTarget& target);
    const MCPrintLayout& GetLayout() const { return m_layout; }
    const MCDrawTarget& GetTarget() const { return m_target; }
    // The layout for a target without changing the view.
    MCPrintLayout ComputeLayout(const MCDrawTarget& target) const;

    void SetRangeAll();
    void SetRangeCurrent();
    void SetRange(int from, int to);
    int GetFirstFrame() const { return m_firstFrame; }
    int GetLastFrame() const { return m_lastFrame; }

    void SetPrintTable(bool on) { m_printTable = on; }
    void SetPrintImages(bool on) { m_printImages = on; }
    bool GetPrintTable() const { return m_printTable; }
    bool GetPrintImages() const { return m_printImages; }
    // 1, 2 or 6; other values count as 6.
    void SetImagesPerPage(int count);
    int GetImagesPerPage() const { return m_imagesPerPage; }
    // Both switches off: there is nothing to print.
    bool HasSomethingToPrint() const { return m_printTable || m_printImages; }

    int GetPageCount() const { return m_layout.pageCount; }
    int GetCurrentPage() const { return m_currentPage; }
    void SetCurrentPage(int page) { m_currentPage = page; }

    // The header and footer settings; unset, they are read from the user options at each layout.
    void SetBands(const MCPrintBands& bands) { m_bands = bands; m_bandsSet = true; }
    MCPrintBands GetBands() const;
    // The date printed in the bands; unset, today.
    void SetDate(const QDate& date) { m_date = date; }
    QString DateText() const;
    static QString PageNumberText(int page);

    // Which page of the layout is a table page, and the element rows it holds.
    bool IsTablePage(const MCPrintLayout& layout, int page) const;
    bool IsImagePage(const MCPrintLayout& layout, int page) const;
    std::pair<int, int> TableRows(const MCPrintLayout& layout, int page) const;
    // The image boxes of a page (none for a table page).
    std::vector<MCPrintImageBox> ImageBoxes(const MCPrintLayout& layout, int page) const;
    // Where a frame of its own size is drawn inside its box: fitted, aspect kept, centred.
    static QRect FitFrameInBox(const QSize& frame, const QRect& box);

    // Draws a page with the given layout (the painter's device is the layout's target).
    void DrawPage(QPainter& painter, const MCPrintLayout& layout, const MCDrawTarget& target, int page);
    // Draws the current page on the current target.
    void Draw(QPainter& painter) { DrawPage(painter, m_layout, m_target, m_currentPage); }

    // Default paper until a printer says otherwise: A4 with 6 mm margins.
    static MCPaperGeometry DefaultPaper();

private:
    void ComputePages(MCPrintLayout& layout) const;
    void DrawBands(QPainter& painter, const MCPrintLayout& layout, const MCDrawTarget& target, int page) const;
    void DrawTagPage(QPainter& painter, const MCPrintLayout& layout, int page) const;
    void DrawImagePage(QPainter& painter, const MCPrintLayout& layout, int page);
    int ClampFrame(int frame) const;

    IPrintSource* m_source = nullptr;
    MCPaperGeometry m_paper = DefaultPaper();
    MCDrawTarget m_target;
    MCPrintLayout m_layout;
    MCPrintBands m_bands;
    bool m_bandsSet = false;
    QDate m_date;
    int m_currentPage = 0;
    int m_imagesPerPage = 1;
    bool m_printTable = true;
    bool m_printImages = true;
    int m_firstFrame = 0;
    int m_lastFrame = 0;
};
