#pragma once

class CDicomTag;

// What a double-click on an element opens.
enum class DrillDownKind
{
    None,
    SequenceItems,   // a sequence with at least one item
    EmptySequence,   // a sequence without items: a message says so
    HexBytes,        // OB, OW, UN or no VR: the raw bytes
    NumericValues,   // one row per number
};

// Where the element is listed: the top level of a data set in the element list, or any other list
// (an item of a sequence, the study preview's elements). Number strings (IS, DS) open the numeric
// values only from the element list's top level.
enum class DrillDownPlace
{
    TopLevel,
    Item,
};

// True when the element is read as a sequence: VR "SQ", or an undefined length with VR "UN" or in
// a data set read in implicit VR.
bool IsSequenceElement(const CDicomTag& element, bool explicitVR);

DrillDownKind ClassifyDrillDown(const CDicomTag& element, bool explicitVR, DrillDownPlace place);
