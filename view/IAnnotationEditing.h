#pragma once

#include <QString>

#include <cstdint>

// The annotation operations of a document that the annotation dialogs and the Annotations pane
// call: the apply-to-all switch and the restyling of the selected annotations. Each acts on the
// current frame, or on every frame while apply-annotations-to-all is on.
class IAnnotationEditing
{
public:
    enum Style : int
    {
        kStyleBold = 0,
        kStyleItalic = 1,
        kStyleUnderline = 2,
    };

    virtual ~IAnnotationEditing() = default;

    virtual bool GetApplyAnnotationsToAll() const = 0;
    // Sets the switch and the option "Apply Annotations To All" with it.
    virtual void SetApplyAnnotationsToAll(bool on) = 0;
    virtual std::uint32_t GetFrameCount() const = 0;

    // The selected annotations take the face or the font height (points); their label boxes are
    // measured again.
    virtual void SetSelectedAnnotationFace(const QString& face) = 0;
    virtual void SetSelectedAnnotationSize(std::int32_t height) = 0;
    // Command 33004: a colour dialog starting at the selected annotation's colour (or the tool's);
    // on OK the selected annotations and the current tool take the colour.
    virtual void OnAnnotationColor() = 0;
    // Commands 33005 to 33007: the selected annotations take the current tool font's bold, italic
    // or underline setting.
    virtual void OnAnnotationStyle(int style) = 0;
    // Commands 33247 and 33248: one step of the annotation history.
    virtual void OnAnnotationUndo() = 0;
    virtual void OnAnnotationRedo() = 0;
    // Whether the current frame's history has a step to go back to, or one ahead.
    virtual bool CanAnnotationUndo() const = 0;
    virtual bool CanAnnotationRedo() const = 0;
};
