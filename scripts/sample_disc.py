#!/usr/bin/python3
"""Writes the images of the sample disc into <folder>/DATA (the DICOMDIR is written afterwards by
the viewer's own writer, see make-sample-disc).

Everything is made here from a synthetic head phantom (numpy), pydicom's character-set files (the
patient names) and its palettes, and compressed with DCMTK and GDCM. UIDs, dates and times are
fixed, so the same bytes come out on every run.

  DATA/S00001..S00002  patient 1 (Latin-1 name), CT study: 64 axial slices (JPEG lossless,
                       first-order prediction, instance numbers not in file-name order) and a
                       3-image scout (JPEG 2000 lossless)
  DATA/S00003..S00004  patient 2 (Japanese name), MR study: one 20-frame file and 12 single
                       frames (one implicit VR little endian, one explicit VR big endian)
  DATA/S00005..S00008  patient 3 (Greek name): an ultrasound RGB image (RLE); a palette colour
                       image, a radiograph with an overlay plane and one with a VOI LUT
"""

import concurrent.futures
import hashlib
import os
import subprocess
import sys
import tempfile

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence

PYDICOM_DATA = os.path.join(os.path.dirname(pydicom.__file__), 'data')

EXPLICIT_LE = '1.2.840.10008.1.2.1'
IMPLICIT_LE = '1.2.840.10008.1.2'
EXPLICIT_BE = '1.2.840.10008.1.2.2'

CT_STORAGE = '1.2.840.10008.5.1.4.1.1.2'
MR_STORAGE = '1.2.840.10008.5.1.4.1.1.4'
ENHANCED_MR_STORAGE = '1.2.840.10008.5.1.4.1.1.4.1'
US_STORAGE = '1.2.840.10008.5.1.4.1.1.6.1'
SC_STORAGE = '1.2.840.10008.5.1.4.1.1.7'
CR_STORAGE = '1.2.840.10008.5.1.4.1.1.1'

CT_SLICES = 64
SIZE = 256


def uid(name):
    """A fixed UID under 2.25 for a name of ours (128 bits of its MD5)."""
    digest = hashlib.md5(('orlinview sample disc/' + name).encode()).hexdigest()
    return '2.25.' + str(int(digest, 16))


# ---------------------------------------------------------------------------------------------
# The phantom: ellipsoids in a unit cube (x right, y front to back, z feet to head) after the
# Shepp-Logan head, each painted over the ones before it.

# (centre x, y, z), (half axes a, b, c), rotation about z in degrees, CT number, (T1, T2) brightness.
ELLIPSOIDS = [
    ((0.0, 0.0, 0.0), (0.72, 0.95, 0.93), 0, 40, (0.80, 0.45)),              # scalp (soft tissue)
    ((0.0, 0.0, 0.0), (0.69, 0.92, 0.90), 0, 1200, (0.05, 0.05)),            # skull (bone)
    ((0.0, -0.0184, 0.0), (0.6624, 0.874, 0.88), 0, 36, (0.55, 0.50)),       # grey matter
    ((0.0, -0.02, 0.0), (0.58, 0.80, 0.80), 0, 28, (0.70, 0.35)),            # white matter
    ((0.22, 0.0, -0.05), (0.11, 0.31, 0.22), -18, 6, (0.15, 0.95)),          # ventricles (CSF)
    ((-0.22, 0.0, -0.05), (0.16, 0.41, 0.28), 18, 6, (0.15, 0.95)),
    ((0.0, 0.35, -0.15), (0.21, 0.25, 0.41), 0, 48, (0.60, 0.65)),           # posterior mass
    ((0.0, 0.1, 0.25), (0.046, 0.046, 0.05), 0, 75, (0.85, 0.80)),           # small lesions
    ((-0.08, -0.605, 0.0), (0.046, 0.023, 0.05), 0, 90, (0.85, 0.80)),
    ((0.06, -0.605, 0.0), (0.023, 0.046, 0.05), 0, 90, (0.85, 0.80)),
    ((0.0, -0.86, -0.45), (0.16, 0.09, 0.14), 0, -1000, (0.0, 0.0)),         # frontal sinus (air)
    ((0.0, 0.0, -0.78), (0.12, 0.12, 0.16), 0, 700, (0.05, 0.05)),           # skull base (bone)
    ((0.3, -0.86, -0.55), (0.1, 0.1, 0.1), 0, 0, (0.20, 0.90)),              # eyes (water)
    ((-0.3, -0.86, -0.55), (0.1, 0.1, 0.1), 0, 0, (0.20, 0.90)),
]


def phantom(shape_zyx, extent_z):
    """CT numbers and (T1, T2) brightness on a grid: z in [-extent_z, extent_z]."""
    nz, ny, nx = shape_zyx
    z = np.linspace(-extent_z, extent_z, nz, dtype=np.float32)[:, None, None]
    y = np.linspace(-1, 1, ny, dtype=np.float32)[None, :, None]
    x = np.linspace(-1, 1, nx, dtype=np.float32)[None, None, :]
    hu = np.full(shape_zyx, -1000.0, dtype=np.float32)
    t1 = np.zeros(shape_zyx, dtype=np.float32)
    t2 = np.zeros(shape_zyx, dtype=np.float32)
    for (cx, cy, cz), (a, b, c), angle, value, (v1, v2) in ELLIPSOIDS:
        phi = np.radians(angle)
        xr = (x - cx) * np.cos(phi) + (y - cy) * np.sin(phi)
        yr = -(x - cx) * np.sin(phi) + (y - cy) * np.cos(phi)
        inside = (xr / a) ** 2 + (yr / b) ** 2 + ((z - cz) / c) ** 2 <= 1.0
        hu = np.where(inside, np.float32(value), hu)
        t1 = np.where(inside, np.float32(v1), t1)
        t2 = np.where(inside, np.float32(v2), t2)
    return hu, t1, t2


# ---------------------------------------------------------------------------------------------
# Data sets

PATIENTS = {
    # Names from pydicom's character-set files (bytes unchanged) and one Latin-1 name of ours.
    'ct': {'scs': 'ISO_IR 100', 'name': 'Müller^Jürgen'.encode('latin-1'), 'id': 'ORL0001',
           'birth': '19580412', 'sex': 'M'},
    'mr': {'scs': ['', 'ISO 2022 IR 87'], 'name': ('charset_files/chrH31.dcm', 'name'), 'id': 'ORL0002',
           'birth': '19710830', 'sex': 'M'},
    'us': {'scs': 'ISO_IR 126', 'name': ('charset_files/chrGreek.dcm', 'name'), 'id': 'ORL0003',
           'birth': '19850117', 'sex': 'F'},
}


def patient_name(patient):
    name = patient['name']
    if isinstance(name, tuple):
        ds = pydicom.dcmread(os.path.join(PYDICOM_DATA, name[0]))
        return ds.get_item(0x00100010).value.rstrip(b' ')
    return name


def new_dataset(patient, study, series, sop_class, key, instance_number):
    ds = Dataset()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = uid(key)
    meta.TransferSyntaxUID = EXPLICIT_LE
    ds.file_meta = meta
    ds.SpecificCharacterSet = patient['scs']
    ds.ImageType = ['ORIGINAL', 'PRIMARY'] + series.get('image_type', [])
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = uid(key)
    ds.StudyDate = study['date']
    ds.SeriesDate = study['date']
    ds.ContentDate = study['date']
    ds.StudyTime = study['time']
    ds.SeriesTime = series['time']
    ds.ContentTime = series['time']
    ds.AccessionNumber = study['accession']
    ds.Modality = series['modality']
    ds.Manufacturer = 'Orlinware'
    ds.InstitutionName = 'Orlinware Sample Hospital'
    ds.ReferringPhysicianName = 'Demo^Referrer'
    ds.StudyDescription = study['description']
    ds.SeriesDescription = series['description']
    ds.add_new(0x00100010, 'PN', patient_name(patient))
    ds.PatientID = patient['id']
    ds.PatientBirthDate = patient['birth']
    ds.PatientSex = patient['sex']
    ds.StudyInstanceUID = uid(study['key'])
    ds.SeriesInstanceUID = uid(series['key'])
    ds.StudyID = study['id']
    ds.SeriesNumber = series['number']
    ds.AcquisitionNumber = 1
    ds.InstanceNumber = instance_number
    ds.FrameOfReferenceUID = uid(study['key'] + '/frame')
    ds.PositionReferenceIndicator = ''
    return ds


def set_grey_pixels(ds, pixels, bits_stored, signed=False):
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.Rows, ds.Columns = pixels.shape[-2:]
    ds.BitsAllocated = 16
    ds.BitsStored = bits_stored
    ds.HighBit = bits_stored - 1
    ds.PixelRepresentation = 1 if signed else 0
    ds.add_new(0x7FE00010, 'OW', pixels.astype('<i2' if signed else '<u2').tobytes())


def write(ds, path, transfer_syntax=EXPLICIT_LE):
    ds.file_meta.TransferSyntaxUID = transfer_syntax
    ds.is_little_endian = transfer_syntax != EXPLICIT_BE
    ds.is_implicit_VR = transfer_syntax == IMPLICIT_LE
    if transfer_syntax == EXPLICIT_BE and 'PixelData' in ds:
        # pydicom writes OW values as they are: swap the words for big endian.
        words = np.frombuffer(ds.PixelData, dtype='<u2')
        ds.PixelData = words.astype('>u2').tobytes()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    pydicom.dcmwrite(path, ds, write_like_original=False)


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit('%s failed: %s' % (' '.join(command), result.stderr.decode(errors='replace')))


def image_path(out, series_folder, index):
    return os.path.join(out, 'DATA', 'S%05d' % series_folder, 'I%05d' % index)


# ---------------------------------------------------------------------------------------------
# Patient 1: CT head

def make_ct(out, work, jobs):
    patient = PATIENTS['ct']
    study = {'key': 'ct/study', 'date': '20240311', 'time': '101500', 'accession': 'A24031101',
             'id': '1', 'description': 'CT Schädel nativ'}
    spacing = 0.9
    thickness = 2.5
    hu, _, _ = phantom((CT_SLICES, SIZE, SIZE), 0.95)
    rng = np.random.default_rng(20240311)
    hu = hu + rng.normal(0.0, 3.0, hu.shape).astype(np.float32)
    stored = np.clip(np.rint(hu) + 1024, 0, 4095).astype(np.uint16)

    axial = {'key': 'ct/axial', 'number': 2, 'modality': 'CT', 'time': '101812',
             'description': 'Kopf 2.5 mm axial', 'image_type': ['AXIAL']}
    first = -(SIZE / 2) * spacing + spacing / 2
    # Files are named in acquisition order of a scanner that numbers slices another way: the
    # file I0000k holds slice (29 k mod 64), numbered from the feet.
    commands = []
    for k in range(CT_SLICES):
        s = (29 * k) % CT_SLICES
        ds = new_dataset(patient, study, axial, CT_STORAGE, 'ct/axial/%d' % s, s + 1)
        z = -80.0 + s * thickness
        ds.ImagePositionPatient = [round(first, 2), round(first, 2), z]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelSpacing = [spacing, spacing]
        ds.SliceThickness = thickness
        ds.SpacingBetweenSlices = thickness
        ds.SliceLocation = z
        ds.KVP = '120'
        ds.RescaleIntercept = '-1024'
        ds.RescaleSlope = '1'
        ds.RescaleType = 'HU'
        ds.WindowCenter = ['40', '500']
        ds.WindowWidth = ['80', '2000']
        ds.WindowCenterWidthExplanation = ['BRAIN', 'BONE']
        set_grey_pixels(ds, stored[s], 12)
        native = os.path.join(work, 'ct%02d' % k)
        write(ds, native)
        commands.append(['dcmcjpeg', '--encode-lossless-sv1', native, image_path(out, 1, k + 1)])

    # The scout: anterior-posterior and lateral projections and a posterior-anterior one, 3 images.
    scout = {'key': 'ct/scout', 'number': 1, 'modality': 'CT', 'time': '101642',
             'description': 'Topogramm', 'image_type': ['LOCALIZER']}
    attenuation = np.clip((hu + 1000.0) / 1000.0, 0.0, None)
    rows = np.repeat(np.arange(CT_SLICES)[::-1], 4)  # head at the top, 2.5 mm slices as 4 rows
    views = [
        ('AP', attenuation.sum(axis=1)[rows], [1, 0, 0, 0, 0, -1]),
        ('LAT', attenuation.sum(axis=2)[rows], [0, 1, 0, 0, 0, -1]),
        ('PA', attenuation.sum(axis=1)[rows][:, ::-1], [-1, 0, 0, 0, 0, -1]),
    ]
    os.makedirs(os.path.join(out, 'DATA', 'S00002'), exist_ok=True)
    for index, (label, projection, orientation) in enumerate(views):
        ds = new_dataset(patient, study, scout, CT_STORAGE, 'ct/scout/%d' % index, index + 1)
        values = np.clip(projection / projection.max() * 3000.0, 0, 4095).astype(np.uint16)
        ds.ImagePositionPatient = [round(first, 2), round(first, 2), 80.0]
        ds.ImageOrientationPatient = orientation
        ds.PixelSpacing = [thickness / 4, spacing]
        ds.RescaleIntercept = '-1024'
        ds.RescaleSlope = '1'
        ds.WindowCenter = '500'
        ds.WindowWidth = '3000'
        ds.ImageComments = label
        set_grey_pixels(ds, values, 12)
        native = os.path.join(work, 'scout%d' % index)
        write(ds, native)
        commands.append(['gdcmconv', '--j2k', native, image_path(out, 2, index + 1)])

    os.makedirs(os.path.join(out, 'DATA', 'S00001'), exist_ok=True)
    list(jobs.map(run, commands))


# ---------------------------------------------------------------------------------------------
# Patient 2: MR head

def make_mr(out):
    patient = PATIENTS['mr']
    study = {'key': 'mr/study', 'date': '20240402', 'time': '143000', 'accession': 'A24040207',
             'id': '1', 'description': '頭部 MRI'}
    _, t1, t2 = phantom((20, 192, 192), 0.8)
    rng = np.random.default_rng(20240402)

    # A multi-frame T2 series: one file, 20 frames.
    series = {'key': 'mr/t2', 'number': 1, 'modality': 'MR', 'time': '143512', 'description': 'T2 TSE axial'}
    frames = np.clip(t2 * 3000 + rng.normal(0, 25, t2.shape) + 40, 0, 4095).astype(np.uint16)
    ds = new_dataset(patient, study, series, ENHANCED_MR_STORAGE, 'mr/t2/0', 1)
    ds.ImageType = ['ORIGINAL', 'PRIMARY', 'M', 'NONE']
    ds.NumberOfFrames = frames.shape[0]
    ds.ContentQualification = 'PRODUCT'
    ds.ResonantNucleus = '1H'
    ds.MagneticFieldStrength = 1.5
    spacing = 1.2
    shared = Dataset()
    measures = Dataset()
    measures.PixelSpacing = [spacing, spacing]
    measures.SliceThickness = 5.0
    shared.PixelMeasuresSequence = Sequence([measures])
    orientation = Dataset()
    orientation.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    shared.PlaneOrientationSequence = Sequence([orientation])
    voi = Dataset()
    voi.WindowCenter = '1500'
    voi.WindowWidth = '3000'
    shared.FrameVOILUTSequence = Sequence([voi])
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    per_frame = []
    first = -(192 / 2) * spacing + spacing / 2
    for f in range(frames.shape[0]):
        item = Dataset()
        position = Dataset()
        position.ImagePositionPatient = [round(first, 2), round(first, 2), -50.0 + 5.0 * f]
        item.PlanePositionSequence = Sequence([position])
        content = Dataset()
        content.StackID = '1'
        content.InStackPositionNumber = f + 1
        content.DimensionIndexValues = [1, f + 1]
        item.FrameContentSequence = Sequence([content])
        per_frame.append(item)
    ds.PerFrameFunctionalGroupsSequence = Sequence(per_frame)
    set_grey_pixels(ds, frames, 12)
    write(ds, image_path(out, 3, 1))

    # A T1 series of single frames, one of them implicit VR and one big endian.
    series = {'key': 'mr/t1', 'number': 2, 'modality': 'MR', 'time': '144105', 'description': 'T1 SE axial', 'image_type': ['AXIAL']}
    _, t1, _ = phantom((12, 256, 256), 0.7)
    slices = np.clip(t1 * 2200 + rng.normal(0, 20, t1.shape) + 30, 0, 4095).astype(np.uint16)
    spacing = 0.9
    first = -(256 / 2) * spacing + spacing / 2
    for s in range(slices.shape[0]):
        ds = new_dataset(patient, study, series, MR_STORAGE, 'mr/t1/%d' % s, s + 1)
        ds.ScanningSequence = 'SE'
        ds.SequenceVariant = 'NONE'
        ds.ScanOptions = ''
        ds.MRAcquisitionType = '2D'
        ds.RepetitionTime = '500'
        ds.EchoTime = '15'
        ds.EchoTrainLength = 1
        z = -45.0 + 7.5 * s
        ds.ImagePositionPatient = [round(first, 2), round(first, 2), z]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelSpacing = [spacing, spacing]
        ds.SliceThickness = 6.0
        ds.SliceLocation = z
        ds.WindowCenter = '1100'
        ds.WindowWidth = '2200'
        set_grey_pixels(ds, slices[s], 12)
        syntax = {3: IMPLICIT_LE, 8: EXPLICIT_BE}.get(s, EXPLICIT_LE)
        write(ds, image_path(out, 4, s + 1), syntax)


# ---------------------------------------------------------------------------------------------
# Patient 3: ultrasound, palette colour, overlay and VOI LUT

def make_us(out, work):
    patient = PATIENTS['us']
    study = {'key': 'us/study', 'date': '20240515', 'time': '091000', 'accession': 'A24051503',
             'id': '1', 'description': 'US Abdomen'}
    series = {'key': 'us/abdomen', 'number': 1, 'modality': 'US', 'time': '091422', 'description': 'Leber'}
    rows, columns = 240, 320
    rng = np.random.default_rng(20240515)
    y, x = np.mgrid[0:rows, 0:columns].astype(np.float32)
    # A sector from an apex above the image, speckle inside, a dark round structure, colour flow.
    r = np.hypot(x - columns / 2, y + 20)
    angle = np.degrees(np.arctan2(x - columns / 2, y + 20))
    sector = (r > 30) & (r < 250) & (np.abs(angle) < 38)
    speckle = rng.rayleigh(40.0, (rows, columns)).astype(np.float32) * (1.2 - r / 400)
    speckle[np.hypot(x - 170, y - 140) < 28] *= 0.15
    grey = np.clip(np.where(sector, speckle, 0), 0, 255).astype(np.uint8)
    rgb = np.repeat(grey[:, :, None], 3, axis=2)
    flow = sector & (np.hypot((x - 120) / 1.8, y - 90) < 14)
    rgb[flow] = [200, 30, 30]
    rgb[sector & (np.hypot((x - 132) / 1.8, y - 118) < 10)] = [30, 60, 210]
    ds = new_dataset(patient, study, series, US_STORAGE, 'us/abdomen/0', 1)
    ds.ImageType = ['ORIGINAL', 'PRIMARY', 'ABDOMINAL', '0001']
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = 'RGB'
    ds.PlanarConfiguration = 0
    ds.Rows, ds.Columns = rows, columns
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.add_new(0x7FE00010, 'OB', rgb.tobytes())
    native = os.path.join(work, 'us')
    write(ds, native)
    os.makedirs(os.path.join(out, 'DATA', 'S00005'), exist_ok=True)
    run(['dcmcrle', native, image_path(out, 5, 1)])

    study = {'key': 'us/reference', 'date': '20240516', 'time': '110000', 'accession': 'A24051611',
             'id': '2', 'description': 'Referenzbilder'}
    hu, _, _ = phantom((1, SIZE, SIZE), 0.0)

    # Palette colour: a tracer uptake picture through pydicom's hot iron palette (8-bit entries
    # widened to 16 bits).
    series = {'key': 'us/palette', 'number': 1, 'modality': 'OT', 'time': '110512', 'description': 'Palette colour'}
    uptake = np.where(hu[0] > 0, np.clip((hu[0] - 0) * 1.5 + 60, 0, 255), 0)
    uptake[np.hypot(*(np.mgrid[0:SIZE, 0:SIZE] - np.array([[[150]], [[100]]]))) < 18] = 255
    ds = new_dataset(patient, study, series, SC_STORAGE, 'us/palette/0', 1)
    ds.ConversionType = 'WSD'
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = 'PALETTE COLOR'
    ds.Rows, ds.Columns = SIZE, SIZE
    ds.BitsAllocated = 8
    ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    palette = pydicom.dcmread(os.path.join(PYDICOM_DATA, 'palettes', 'hotiron.dcm'))
    for colour, (descriptor, data) in enumerate([(0x00281101, 0x00281201), (0x00281102, 0x00281202),
                                                (0x00281103, 0x00281203)]):
        entries = np.frombuffer(palette[data].value, dtype=np.uint8).astype(np.uint16) * 257
        ds.add_new(descriptor, 'US', [256, 0, 16])
        ds.add_new(data, 'OW', entries.astype('<u2').tobytes())
    ds.add_new(0x7FE00010, 'OB', uptake.astype(np.uint8).tobytes())
    write(ds, image_path(out, 6, 1))

    attenuation = np.clip((phantom((96, SIZE, SIZE), 0.95)[0] + 1000.0) / 1000.0, 0.0, None)
    radiograph = attenuation.sum(axis=1)[np.repeat(np.arange(96)[::-1], 8)][::3][:SIZE]
    radiograph = np.clip(radiograph / radiograph.max() * 4000.0, 0, 4095).astype(np.uint16)

    # Overlay: a graphic plane (a frame and an "R" marker) over a radiograph.
    series = {'key': 'us/overlay', 'number': 2, 'modality': 'CR', 'time': '110901', 'description': 'Overlay'}
    ds = new_dataset(patient, study, series, CR_STORAGE, 'us/overlay/0', 1)
    ds.ImagerPixelSpacing = [0.9, 0.9]
    ds.WindowCenter = '2000'
    ds.WindowWidth = '4000'
    set_grey_pixels(ds, radiograph, 12)
    plane = np.zeros((SIZE, SIZE), dtype=np.uint8)
    plane[20:236, 20:22] = plane[20:236, 234:236] = plane[20:22, 20:236] = plane[234:236, 20:236] = 1
    marker = ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"]
    for row, text in enumerate(marker):
        for column, char in enumerate(text):
            if char == '#':
                plane[30 + 3 * row:33 + 3 * row, 200 + 3 * column:203 + 3 * column] = 1
    ds.add_new(0x60000010, 'US', SIZE)
    ds.add_new(0x60000011, 'US', SIZE)
    ds.add_new(0x60000022, 'LO', 'Frame and side marker')
    ds.add_new(0x60000040, 'CS', 'G')
    ds.add_new(0x60000050, 'SS', [1, 1])
    ds.add_new(0x60000100, 'US', 1)
    ds.add_new(0x60000102, 'US', 0)
    ds.add_new(0x60001500, 'LO', 'MARKER')
    ds.add_new(0x60003000, 'OW', np.packbits(plane.ravel(), bitorder='little').tobytes())
    write(ds, image_path(out, 7, 1))

    # VOI LUT: a sigmoid table of 4096 entries in place of a window.
    series = {'key': 'us/voilut', 'number': 3, 'modality': 'CR', 'time': '111230', 'description': 'VOI LUT'}
    ds = new_dataset(patient, study, series, CR_STORAGE, 'us/voilut/0', 1)
    ds.ImagerPixelSpacing = [0.9, 0.9]
    set_grey_pixels(ds, radiograph[:, ::-1], 12)
    table = Dataset()
    table.add_new(0x00283002, 'US', [4096, 0, 12])
    table.LUTExplanation = 'SIGMOID'
    values = 4095.0 / (1.0 + np.exp(-(np.arange(4096) - 3300.0) / 250.0))
    table.add_new(0x00283006, 'OW', np.rint(values).astype('<u2').tobytes())
    ds.VOILUTSequence = Sequence([table])
    write(ds, image_path(out, 8, 1))


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: sample_disc.py <folder>')
    out = sys.argv[1]
    if os.path.exists(os.path.join(out, 'DATA')):
        sys.exit('%s already holds a DATA folder' % out)
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(6) as jobs:
        make_ct(out, work, jobs)
        make_mr(out)
        make_us(out, work)


if __name__ == '__main__':
    main()
