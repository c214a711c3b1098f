#pragma once

#include <QString>

// Texts of the element dialogs with their string-table ids (trailing blanks belong to them).
namespace element_strings
{
constexpr int kSequenceEmptyId = 33782;
inline QString SequenceEmpty() { return QStringLiteral("The sequence is empty.    "); }
constexpr int kCannotCreateFileId = 33767;
inline QString CannotCreateFile() { return QStringLiteral("I cannot create file!    "); }
inline QString NoDataForWriting() { return QStringLiteral("There are not data for writing!    "); }
inline QString CannotCreateEditor() { return QStringLiteral("I can not create editor window    "); }
inline QString NoCalculator() { return QStringLiteral("No calculator program was found.    "); }

constexpr int kTabAllId = 33819;
constexpr int kTabPatientId = 33816;
constexpr int kTabStudyId = 33817;
constexpr int kTabPhysicianId = 33821;
constexpr int kTabImageId = 33820;
constexpr int kColumnGroupId = 33822;
constexpr int kColumnElementId = 33823;
constexpr int kColumnDescriptionId = 33824;
constexpr int kColumnVRId = 33825;
constexpr int kColumnLengthId = 33827;
constexpr int kColumnValueId = 33826;

// Help topics: the element list command (0x10000 + 32808) and the hex editor dialog (0x20000 + 440).
constexpr int kHelpElementList = 98344;
constexpr int kHelpHexEditor = 131512;
} // namespace element_strings
