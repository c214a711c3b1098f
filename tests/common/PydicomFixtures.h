#pragma once
// Small DICOM fixtures written by pydicom, and pydicom/numpy as independent references.

#include "common/Patience.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace pyfixture
{
// Helpers every script can use: base(rows, cols, bits, signed, photometric) gives a dataset with
// a file meta group (explicit VR little endian); save(ds, path) writes it.
inline const char* kPrelude = R"PY(
import sys
import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

def base(rows, cols, bits=16, signed=0, photometric='MONOCHROME2', samples=1):
    ds = Dataset()
    fm = FileMetaDataset()
    fm.TransferSyntaxUID = ExplicitVRLittleEndian
    fm.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    fm.MediaStorageSOPInstanceUID = generate_uid()
    ds.file_meta = fm
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = fm.MediaStorageSOPClassUID
    ds.SOPInstanceUID = fm.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = '1.2.3.4'
    ds.SeriesInstanceUID = '1.2.3.4.5'
    ds.Modality = 'OT'
    ds.PatientName = 'TEST^FIXTURE'
    ds.PatientID = 'FIX1'
    ds.Rows = rows
    ds.Columns = cols
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    ds.BitsAllocated = bits
    ds.BitsStored = bits
    ds.HighBit = bits - 1
    ds.PixelRepresentation = signed
    if samples > 1:
        ds.PlanarConfiguration = 0
    return ds

def save(ds, path):
    ds.save_as(path, write_like_original=False)
)PY";

// Runs the prelude and the script with /usr/bin/python3 (the one with pydicom); args follow
// as sys.argv[1:]. Standard output goes to out. True when the script exited with 0.
inline bool Run(const QString& script, const QStringList& args = {}, QByteArray* out = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList all{"-c", QString::fromUtf8(kPrelude) + script};
    all += args;
    process.start("/usr/bin/python3", all);
    if (!process.waitForStarted(patience::kProcessMs) || !process.waitForFinished(patience::kProcessMs))
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("python: %s", process.readAllStandardError().constData());
        return false;
    }
    return true;
}
}
