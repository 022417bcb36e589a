#!/usr/bin/python3
"""Writes the 68 factory preset files and resources/presets/PresetList.cmake.

The files are byte for byte what the plug-in's own save writes (juce::XmlElement's default text
form: CR LF, a blank line after the declaration, two-space indent, doubles as the framework prints
them), so a preset loaded and saved again comes back unchanged. That needs more than the text: a
loaded value goes through its parameter's normalised form and back (in single precision, with the
C library's powf, expf and logf on the skewed ranges), and the parameter state writes back every
value that came out different. So each stored value is one the round trip leaves as it is.

    make_presets.py             write the files into ../presets beside this script
    make_presets.py --table     print the C++ rows of the factory preset table
"""

import ctypes
import math
import os
import re
import struct
import sys

PRESET_EXTENSION = ".brelva_preset"

UNIT = (0.0, 1.0)
GAIN = (0.0, 4.0)
FEEDBACK = (0.0, 0.949999988079071)
EQ = (0.17782793939113617, 5.623413085937500)

# The skew of each float range (1: linear); the EQ skew is the single-precision value the plug-in
# computes for 0 dB at the middle.
SKEWS = {GAIN: 0.5, EQ: 0.3666260540485382}

RANGES = {
    "inputGain": GAIN, "outputGain": GAIN, "main": UNIT, "eqSection": UNIT,
    "band1Gain": EQ, "band2Gain": EQ, "band3Gain": EQ, "airEqIntensity": EQ,
    "fxSection": UNIT, "deesserThreshold": UNIT, "drive": UNIT, "telephone": UNIT,
    "chorus": UNIT, "doublerIntensity": UNIT, "delaySection": UNIT, "delayPingPong": UNIT,
    "delayTime": (0.0, 20.0), "delayFeedback": FEEDBACK, "delayFilter": UNIT, "delayMix": UNIT,
    "reverbSection": UNIT, "reverbEnableShort": UNIT, "reverbGainShort": UNIT,
    "reverbEnableSmall": UNIT, "reverbGainSmall": UNIT, "reverbEnableBig": UNIT,
    "reverbGainBig": UNIT, "reverbEnableLush": UNIT, "reverbGainLush": UNIT, "bypass": UNIT,
    "reverbGain1": UNIT, "reverbGain2": UNIT, "reverbGain3": UNIT, "reverbGain4": UNIT,
}

WHOLE_NUMBER_IDS = {"eqSection", "fxSection", "delaySection", "delayPingPong", "delayTime",
                    "reverbSection", "reverbEnableShort", "reverbEnableSmall", "reverbEnableBig",
                    "reverbEnableLush", "bypass"}

# The order in which the presets were saved from the parameter state: alphabetical for the
# parameters that existed first, the reverb switches and the doubler appended later.
CHILD_ORDER = [
    "airEqIntensity", "band1Gain", "band2Gain", "band3Gain", "bypass", "chorus",
    "deesserThreshold", "delayFeedback", "delayFilter", "delayMix", "delayPingPong",
    "delaySection", "delayTime", "drive", "eqSection", "fxSection", "inputGain", "main",
    "outputGain", "reverbGain1", "reverbGain2", "reverbGain3", "reverbGain4",
    "reverbGainShort", "reverbGainSmall", "reverbGainBig", "reverbGainLush", "reverbSection",
    "telephone", "reverbEnableBig", "reverbEnableLush", "reverbEnableShort",
    "reverbEnableSmall", "doublerIntensity",
]

NO_VALUE = object()  # a child that holds only its "id": the parameter takes its default
ABSENT = object()    # no child at all: the parameter keeps its value


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


LIBM = ctypes.CDLL("libm.so.6")
for function, arguments in (("powf", 2), ("expf", 1), ("logf", 1)):
    getattr(LIBM, function).restype = ctypes.c_float
    getattr(LIBM, function).argtypes = [ctypes.c_float] * arguments


def to_normalised(value, low, high, skew):
    """juce::NormalisableRange<float>::convertTo0to1, operation by operation in single precision."""
    proportion = min(1.0, max(0.0, f32(f32(value - low) / f32(high - low))))
    return proportion if skew == 1.0 else LIBM.powf(proportion, skew)


def from_normalised(proportion, low, high, skew):
    """juce::NormalisableRange<float>::convertFrom0to1, likewise."""
    proportion = min(1.0, max(0.0, proportion))
    if skew != 1.0 and proportion > 0.0:
        proportion = LIBM.expf(f32(LIBM.logf(proportion) / skew))
    return f32(low + f32(f32(high - low) * proportion))


def settled(param_id, number):
    """The nearest value that a load (value to normalised and back, twice) leaves unchanged."""
    if param_id in WHOLE_NUMBER_IDS:
        return number
    low, high = RANGES[param_id]
    skew = SKEWS.get(RANGES[param_id], 1.0)
    for _ in range(8):
        again = from_normalised(to_normalised(number, low, high, skew), low, high, skew)
        if again == number:
            return number
        number = again
    raise ValueError("%s: no value near %r survives a load" % (param_id, number))


def db(decibels):
    return 10.0 ** (decibels / 20.0)


def reduce_float_text(text):
    mantissa = text.rstrip("0")
    return mantissa + "0" if mantissa.endswith(".") else mantissa


def juce_double_text(x):
    """The text juce::var gives for a double, which is what the framework writes into XML."""
    magnitude = abs(x)
    if x == 0.0:
        return "0.0"
    if magnitude >= 1.0e6 or magnitude <= 1.0e-5:
        raise ValueError("no preset value needs scientific notation: %r" % x)
    if float(int(x)) == x:
        return "%.1f" % x
    if magnitude < 1.0:
        places = 16 if magnitude >= 1e-1 else 17 if magnitude >= 1e-2 else 18 if magnitude >= 1e-3 \
            else 19 if magnitude >= 1e-4 else 20
    else:
        places = 15 if magnitude < 1e1 else 14 if magnitude < 1e2 else 13
    return reduce_float_text("%.*f" % (places, x))


def escape_attribute(text):
    legal = re.compile(r"[A-Za-z0-9 .,;:\-()_+=?!$#@\[\]/|*%~{}'\\]")
    out = []
    for c in text:
        if legal.match(c):
            out.append(c)
        else:
            out.append({"&": "&amp;", '"': "&quot;", ">": "&gt;", "<": "&lt;"}.get(c, "&#%d;" % ord(c)))
    return "".join(out)


def value_text(param_id, value):
    """Value texts are the parameter's float widened to double, as the state held them."""
    if isinstance(value, str):
        if juce_double_text(f32(float(value))) != value:
            raise ValueError("%s: %s is not a float as the framework prints it" % (param_id, value))
        number = f32(float(value))
        if settled(param_id, number) != number:
            raise ValueError("%s: a load changes %s" % (param_id, value))
    else:
        number = settled(param_id, f32(float(value)))
    low, high = RANGES[param_id]
    if not (low <= number <= high) or math.isnan(number):
        raise ValueError("%s: %r outside %r" % (param_id, number, RANGES[param_id]))
    if param_id in WHOLE_NUMBER_IDS and number != int(number):
        raise ValueError("%s: %r is not a whole number" % (param_id, number))
    return juce_double_text(number)


# Row 1 is the plug-in's startup sound; its children and their order are fixed.
STARTUP_CHILDREN = [
    ("airEqIntensity", "1.336613416671753"), ("band1Gain", "1.0"),
    ("band2Gain", "0.9446706771850586"), ("band3Gain", "1.0"), ("chorus", "0.0410468690097332"),
    ("deesserThreshold", "0.2504062652587891"), ("delayFeedback", "0.1602242290973663"),
    ("delayFilter", "0.3899843990802765"), ("delayMix", "0.1997031271457672"),
    ("delayPingPong", "1.0"), ("delaySection", "1.0"), ("delayTime", "10.0"),
    ("drive", "0.01034375093877316"), ("eqSection", "1.0"), ("fxSection", "1.0"),
    ("inputGain", "1.0"), ("main", "0.699999988079071"), ("outputGain", "1.0"),
    ("reverbGainShort", "0.1318554431200027"), ("reverbGainSmall", "0.145956426858902"),
    ("reverbGainBig", "0.0"), ("reverbGainLush", "0.0"), ("reverbSection", "1.0"),
    ("telephone", "0.0"), ("reverbEnableBig", "1.0"), ("reverbEnableLush", NO_VALUE),
    ("reverbEnableShort", "1.0"), ("reverbEnableSmall", "1.0"), ("doublerIntensity", NO_VALUE),
]

# A plain, slightly bright lead that every other preset starts from.
BASE = {
    "inputGain": 1.0, "outputGain": 1.0, "main": 0.6, "eqSection": 1, "band1Gain": db(0),
    "band2Gain": db(0), "band3Gain": db(1), "airEqIntensity": db(2), "fxSection": 1,
    "deesserThreshold": 0.25, "drive": 0.0, "telephone": 0.0, "chorus": 0.0,
    "doublerIntensity": 0.0, "delaySection": 1, "delayMix": 0.1, "delayTime": 10,
    "delayFeedback": 0.2, "delayPingPong": 1, "delayFilter": 0.4, "reverbSection": 1,
    "reverbGainShort": 0.1, "reverbGainSmall": 0.1, "reverbGainBig": 0.0, "reverbGainLush": 0.0,
}

DRY = {"delaySection": 0, "delayMix": 0.0, "reverbSection": 0, "reverbGainShort": 0.0,
       "reverbGainSmall": 0.0, "reverbGainBig": 0.0, "reverbGainLush": 0.0}


def with_(*parts, **values):
    merged = {}
    for part in parts:
        merged.update(part)
    merged.update(values)
    return merged


# (name, file name without extension, artist written in the file, parameter values)
PRESETS = [
    ("Tolvo Startup Vocal", "Tolvo_Startup_Vocal", None, None),
    ("Lead Rockabilly 50's", "Lead_Rockabilly_50's", None, dict(
        delayTime=4, delayMix=0.57, delayFeedback=0.08, delayPingPong=0, delayFilter=0.6,
        drive=0.12, main=0.65, band3Gain=db(-1), airEqIntensity=db(1), reverbGainShort=0.15,
        reverbGainSmall=0.08)),
    ("Lead V&Z", "Lead_V&Z", None, dict(
        main=0.72, band2Gain=db(-1.5), band3Gain=db(2), airEqIntensity=db(3.5),
        deesserThreshold=0.35, delayMix=0.12, delayFeedback=0.22, reverbGainShort=0.12,
        reverbGainSmall=0.14, doublerIntensity=0.1)),
    ("Lead Rap SM7B", "Lead_Rap_SM7B", None, dict(
        inputGain=db(3), main=0.78, band1Gain=db(-1), band2Gain=db(1), band3Gain=db(2.5),
        airEqIntensity=db(3), deesserThreshold=0.3, drive=0.05, delayTime=4, delayMix=0.06,
        delayFeedback=0.1, reverbGainShort=0.08, reverbGainSmall=0.05)),
    ("Lead Spacey", "Lead_Spacey", None, dict(
        delayTime=13, delayMix=0.3, delayFeedback=0.5, delayFilter=0.55, reverbGainShort=0.05,
        reverbGainSmall=0.1, reverbGainBig=0.3, reverbGainLush=0.35, chorus=0.15, main=0.65,
        airEqIntensity=db(3), doublerIntensity=0.2)),
    ("ZEB's SM7b Lead", "ZEB's SM7b Lead", "Tolvo", dict(
        inputGain=db(4), main=0.75, band1Gain=db(-2), band2Gain=db(-1), band3Gain=db(2),
        airEqIntensity=db(4), deesserThreshold=0.4, reverbGainSmall=0.12, doublerIntensity=0.12)),
    ("Lead Ballad Song", "Lead Ballad Song", "Tolvo", dict(
        main=0.55, band1Gain=db(-1), band3Gain=db(1.5), airEqIntensity=db(3), deesserThreshold=0.3,
        delayMix=0.15, delayFeedback=0.3, reverbGainShort=0.05, reverbGainSmall=0.1,
        reverbGainBig=0.3, reverbGainLush=0.2, chorus=0.05, doublerIntensity=0.05)),
    ("Lead Metal Screaming", "Lead Metal Screaming", "Tolvo", dict(
        inputGain=db(3), outputGain=db(-3), drive=0.55, main=0.85, band1Gain=db(-3),
        band2Gain=db(3), band3Gain=db(2), airEqIntensity=db(1), deesserThreshold=0.2,
        delayMix=0.08, reverbGainSmall=0.06)),
    ("Lead Punk Rock", "Lead Punk Rock", "Tolvo", dict(
        drive=0.35, main=0.8, band2Gain=db(2), band3Gain=db(1.5), delayTime=1, delayMix=0.12,
        delayFeedback=0.05, delayPingPong=0, reverbGainShort=0.12, reverbGainSmall=0.0)),
    ("Lead RnB or Afro", "Lead RnB or Afro", "Tolvo", dict(
        main=0.65, band1Gain=db(1), band3Gain=db(2), airEqIntensity=db(4), deesserThreshold=0.4,
        chorus=0.08, doublerIntensity=0.15, delayMix=0.14, delayFeedback=0.28,
        reverbGainSmall=0.12, reverbGainLush=0.12)),
    ("Lead Rap Maltorin", "Lead Rap Maltorin", "Tolvo", dict(
        main=0.8, delayTime=7, delayMix=0.09, delayFeedback=0.15, band2Gain=db(1.5),
        band3Gain=db(2), deesserThreshold=0.3, drive=0.08, reverbGainShort=0.07,
        doublerIntensity=0.08)),
    ("Backs Rap", "Backs_Rap", None, dict(
        doublerIntensity=0.45, main=0.75, band1Gain=db(-4), band2Gain=db(-1), outputGain=db(-2),
        delayMix=0.05, reverbGainSmall=0.16, chorus=0.1)),
    ("Backs QX", "Backs_QX", None, dict(
        doublerIntensity=0.55, chorus=0.2, band1Gain=db(-5), airEqIntensity=db(3), main=0.7,
        outputGain=db(-3), reverbGainSmall=0.18, reverbGainBig=0.1)),
    ("Adlibs Outta Space", "Adlibs_Outta_Space", None, dict(
        delayTime=7, delayMix=0.35, delayFeedback=0.55, delayFilter=0.6, reverbGainBig=0.25,
        reverbGainLush=0.3, chorus=0.2, telephone=0.15, band1Gain=db(-6), doublerIntensity=0.2,
        outputGain=db(-1))),
    ("Adlibs Phoneverb", "Adlibs_Phoneverb", None, dict(
        telephone=0.65, band1Gain=db(-6), band3Gain=db(-2), airEqIntensity=db(-3), reverbGainSmall=0.3,
        reverbGainBig=0.45, delayMix=0.15, outputGain=db(1.5), doublerIntensity=0.1)),
    ("Adlibs Trap delay", "Adlibs_Trap_Delay", None, dict(
        delayTime=4, delayMix=0.56, delayFeedback=0.45, delayFilter=0.45, band1Gain=db(-5),
        airEqIntensity=db(3), reverbGainSmall=0.12, doublerIntensity=0.15, main=0.75)),
    ("Adlibs Vocal V&Z", "Adlibs_Vocal_V&Z", None, dict(
        delayTime=7, delayMix=0.22, delayFeedback=0.35, band1Gain=db(-4), band3Gain=db(2),
        airEqIntensity=db(3), doublerIntensity=0.25, reverbGainSmall=0.15, reverbGainLush=0.1,
        main=0.7)),
    ("FX Surnatural", "FX_Surnatural", None, dict(
        chorus=0.5, doublerIntensity=0.6, drive=0.1, telephone=0.2, reverbGainSmall=0.2,
        reverbGainBig=0.35, delayMix=0.25, delayFeedback=0.6, delayFilter=0.7)),
    ("FX Megaphone", "FX_Megaphone", None, dict(
        telephone=0.7, drive=0.45, band1Gain=db(-8), band2Gain=db(6), band3Gain=db(-2),
        airEqIntensity=db(-3), delayTime=4, delayMix=0.1, delayFeedback=0.1, reverbGainShort=0.15,
        reverbGainSmall=0.0, main=0.85)),
    ("FX Phone Dry", "FX_Phone_Dry", None, dict(
        telephone="0.8391562700271606", outputGain="2.241144180297852", main="0.9079843759536743",
        delayTime=1, delayMix=0.0, reverbSection=0, reverbGainShort=0.0, reverbGainSmall=0.0,
        band1Gain=db(-6), band3Gain=db(-1), airEqIntensity=db(-2), drive=0.08)),
    ("FX Radio dans la cuisine", "FX_Radio_dans_la_cuisine", None, dict(
        telephone=0.5, drive=0.15, band1Gain=db(-7), band3Gain=db(-4), airEqIntensity=db(-5),
        reverbGainShort=0.35, reverbGainSmall=0.15, delaySection=0, delayMix=0.0,
        outputGain=db(2))),
    ("AMBIANCES TVDRL", "AMBIANCES TVDRL", None, dict(
        reverbGainSmall=0.15, reverbGainBig=0.3, reverbGainLush=0.25, delayMix=0.2,
        delayFeedback=0.4, chorus=0.1)),
    ("BACKS TVDRL", "BACKS TVDRL", None, dict(
        doublerIntensity=0.5, band1Gain=db(-4), reverbGainSmall=0.15, delayMix=0.08, main=0.7,
        outputGain=db(-2))),
    ("LEAD TVDRL", "LEAD TVDRL", None, dict(
        main=0.72, band3Gain=db(2), airEqIntensity=db(3), deesserThreshold=0.35,
        reverbGainShort=0.08)),
    ("WOO C LES ADLIBS DE LESPACE", "WOO C LES ADLIBS DE LESPACE", None, dict(
        delayMix=0.32, delayFeedback=0.6, reverbGainBig=0.3, reverbGainLush=0.25, chorus=0.2,
        band1Gain=db(-5), doublerIntensity=0.25)),
    ("DOUCEMENT BORVA", "DOUCEMENT BORVA", None, dict(
        main=0.45, band3Gain=db(0.5), airEqIntensity=db(1.5), deesserThreshold=0.2,
        reverbGainSmall=0.15, delayMix=0.08, doublerIntensity=0.05)),
    ("BACKS DANS LES TOILETTES EN BOIS", "BACKS DANS LES TOILETTES EN BOIS", None, dict(
        reverbGainShort=0.4, reverbGainSmall=0.6, doublerIntensity=0.4, band1Gain=db(-3),
        band3Gain=db(-2), delaySection=0, delayMix=0.0)),
    ("LEAD SI PRISE PAS OUF", "LEAD SI PRISE PAS OUF", None, dict(
        inputGain=db(2), main=0.8, band1Gain=db(-3), band2Gain=db(-2), band3Gain=db(3),
        airEqIntensity=db(5), deesserThreshold=0.5, drive=0.05, reverbGainShort=0.06)),
    ("SCUZE NS OSKUL", "SCUZE NS OSKUL", None, dict(
        drive=0.25, telephone=0.3, delayMix=0.18, delayFeedback=0.3, reverbGainSmall=0.12,
        main=0.75)),
    ("NT1 Female Vocal", "NT1 Female Vocal", None, dict(
        band1Gain=db(-2), band2Gain=db(-1), airEqIntensity=db(3.5), deesserThreshold=0.45,
        reverbGainSmall=0.12, reverbGainLush=0.1)),
    ("Strings section shines immediately", "Strings section shines immediately", None, dict(
        main=0.4, band1Gain=db(-1), band3Gain=db(2), airEqIntensity=db(5), deesserThreshold=0.05,
        chorus=0.12, reverbGainBig=0.15, reverbGainLush=0.3, delayMix=0.08,
        doublerIntensity=0.2)),
    ("C800g Clean Lead", "C800g Clean Lead", None, dict(
        main=0.65, deesserThreshold=0.35, delayMix=0.08)),
    ("Dist & Wet Adlib", "Dist & Wet Adlib", None, dict(
        drive=0.6, delayMix=0.3, delayFeedback=0.5, reverbGainSmall=0.15, reverbGainBig=0.25,
        band1Gain=db(-5), telephone=0.1, doublerIntensity=0.2, outputGain=db(-2))),
    ("Slap delay Vocal", "Slap delay Vocal", None, dict(
        delayTime=1, delayMix=0.6, delayFeedback=0.05, delayPingPong=0, delayFilter=0.5,
        reverbGainShort=0.08, reverbGainSmall=0.06)),
    ("Sweet Chorus Guitar", "Sweet Chorus Guitar", None, dict(
        chorus=0.55, main=0.5, deesserThreshold=0.0, airEqIntensity=db(1), reverbGainSmall=0.15,
        delayMix=0.12, doublerIntensity=0.1)),
    ("My juno sounds better now", "My juno sounds better now", None, dict(
        chorus=0.45, drive=0.1, reverbGainLush=0.25, delayMix=0.2, delayFeedback=0.35, main=0.45,
        deesserThreshold=0.0)),
    ("808 parallel Dist", "808 parallel Dist", None, with_(DRY, dict(
        drive=0.7, main=0.85, band1Gain=db(3), band2Gain=db(-2), band3Gain=db(0),
        airEqIntensity=db(-1), deesserThreshold=0.0, outputGain=db(-4)))),
    ("WJ5 Vocal", "WJ5 Vocal", None, dict(
        main=0.7, band2Gain=db(1), band3Gain=db(1.5), airEqIntensity=db(2.5),
        deesserThreshold=0.3, doublerIntensity=0.08)),
    ("Stream Voice Condenser U87", "Stream Voice Condenser U87", "Tolvo", with_(DRY, dict(
        main=0.55, band1Gain=db(-2), airEqIntensity=db(1.5), deesserThreshold=0.35))),
    ("Stream Voice Dynamic SM58", "Stream Voice Dynamic SM58", "Tolvo", with_(DRY, dict(
        inputGain=db(4), main=0.65, band1Gain=db(-1), band2Gain=db(1), band3Gain=db(2.5),
        airEqIntensity=db(3)))),
    ("Stream Voice SM7b", "Stream Voice Dynamic SM7b", "Tolvo", with_(DRY, dict(
        inputGain=db(6), main=0.65, band1Gain=db(-1.5), band3Gain=db(2.5), airEqIntensity=db(3.5),
        deesserThreshold=0.3))),
    ("Cavernnnnnn", "Cavernnnnnn", "Tolvo", dict(
        reverbGainBig=0.5, reverbGainLush=0.3, reverbGainShort=0.0, delayTime=13, delayMix=0.35,
        delayFeedback=0.6, delayFilter=0.6, band1Gain=db(-2), doublerIntensity=0.1)),
    ("Talkie Walkie 3467", "Talkie Walkie 3467", "Tolvo", with_(DRY, dict(
        telephone=0.9, drive=0.3, band1Gain=db(-8), band3Gain=db(-3), airEqIntensity=db(-6),
        main=0.85, delayTime=4))),
    ("Clean Vocals Reverb", "Clean Vocals Reverb", "Music Styles", dict(
        reverbGainSmall=0.15, reverbGainBig=0.42, reverbGainShort=0.0, delayMix=0.06,
        deesserThreshold=0.3, doublerIntensity=0.05)),
    ("Lead KQ Delay", "Lead KQ Delay", "Music Styles", dict(
        delayTime=8, delayMix=0.53, delayFeedback=0.55, delayFilter=0.55, main=0.7,
        reverbGainShort=0.0, doublerIntensity=0.05)),
    ("Megaphone Soundsystem", "Megaphone Soundsystem", "Music Styles", dict(
        telephone=0.6, drive=0.35, delayMix=0.3, delayFeedback=0.6, delayFilter=0.65,
        band1Gain=db(-6), band2Gain=db(4), reverbGainShort=0.0, reverbGainSmall=0.0,
        reverbGainBig=0.15)),
    ("Space KQ", "Space KQ", "Music Styles", dict(
        delayTime=8, delayMix=0.4, delayFeedback=0.7, delayFilter=0.7, reverbGainShort=0.0,
        reverbGainBig=0.3, reverbGainLush=0.35, chorus=0.12, doublerIntensity=0.15)),
    ("Warm Slapback", "Warm Slapback", "Music Styles", dict(
        delayTime=1, delayMix=0.6, delayFeedback=0.1, delayPingPong=0, delayFilter=0.7,
        band1Gain=db(1), band3Gain=db(-1), airEqIntensity=db(0), drive=0.08, reverbGainSmall=0.0)),
    ("All Over The Top", "All Over The Top", "Music Styles", dict(
        drive=0.3, chorus=0.2, doublerIntensity=0.4, delayMix=0.3, delayFeedback=0.5,
        reverbGainBig=0.3, reverbGainLush=0.3, main=0.85, airEqIntensity=db(4))),
    ("Electro Lead", "Electro Lead", "Music Styles", dict(
        delayTime=7, delayMix=0.2, delayFeedback=0.35, main=0.8, band3Gain=db(2),
        airEqIntensity=db(4), deesserThreshold=0.4, reverbGainSmall=0.12, reverbGainLush=0.12,
        doublerIntensity=0.2, chorus=0.08)),
    ("Female Lead Spacey", "Female Lead Spacey", "Music Styles", dict(
        delayMix=0.26, delayFeedback=0.45, reverbGainBig=0.22, reverbGainLush=0.32,
        airEqIntensity=db(4), band1Gain=db(-2), deesserThreshold=0.45, chorus=0.1,
        doublerIntensity=0.15)),
    ("Male Lead Spacey", "Male Lead Spacey", "Music Styles", dict(
        delayMix=0.26, delayFeedback=0.45, reverbGainBig=0.28, reverbGainLush=0.25,
        band1Gain=db(-1), band2Gain=db(1), airEqIntensity=db(3), deesserThreshold=0.3,
        doublerIntensity=0.12)),
    ("Spacial Drive", "Spacial Drive", "Music Styles", dict(
        drive=0.45, delayMix=0.28, delayFeedback=0.5, reverbGainBig=0.3, reverbGainLush=0.2,
        doublerIntensity=0.2, outputGain=db(-2))),
    ("Strange Life", "Strange Life", "Music Styles", dict(
        telephone=0.35, chorus=0.35, drive=0.2, delayMix=0.22, delayFeedback=0.4,
        reverbGainLush=0.25, doublerIntensity=0.3)),
    ("80's Pop", "80's Pop", "Music Styles", dict(
        chorus=0.3, reverbGainBig=0.35, delayMix=0.18, delayFeedback=0.3, band3Gain=db(2),
        airEqIntensity=db(3), main=0.7, doublerIntensity=0.15)),
    ("Large Voice", "Large Voice", "Music Styles", dict(
        doublerIntensity=0.5, reverbGainBig=0.25, reverbGainSmall=0.15, band1Gain=db(1.5),
        airEqIntensity=db(3), main=0.7)),
    ("Passion Voice", "Passion Voice", "Music Styles", dict(
        band2Gain=db(1), airEqIntensity=db(3), reverbGainSmall=0.15, reverbGainLush=0.2,
        delayMix=0.12, delayFeedback=0.3, doublerIntensity=0.08, deesserThreshold=0.35)),
    ("Soft Pop Lead", "Soft Pop Lead", "Music Styles", dict(
        main=0.5, airEqIntensity=db(2.5), deesserThreshold=0.3, reverbGainSmall=0.12,
        reverbGainLush=0.12, doublerIntensity=0.06)),
    ("AstroLibs", "AstroLibs", "Music Styles", dict(
        delayTime=7, delayMix=0.3, delayFeedback=0.5, reverbGainBig=0.25, reverbGainLush=0.2,
        band1Gain=db(-5), chorus=0.15, doublerIntensity=0.25, telephone=0.1)),
    ("Dblssss", "Dblssss", "Music Styles", dict(
        doublerIntensity=0.6, delayTime=0, delayMix=0.1, delayFeedback=0.0,
        deesserThreshold=0.55, main=0.75)),
    ("Good Mood Intro", "Good Mood Intro", "Music Styles", dict(
        telephone=0.45, band1Gain=db(-5), reverbGainSmall=0.2, delayMix=0.15,
        delayFeedback=0.25, doublerIntensity=0.1)),
    ("Harmo Phone", "Harmo Phone", "Music Styles", dict(
        telephone=0.6, doublerIntensity=0.35, chorus=0.15, band1Gain=db(-6), band3Gain=db(-2),
        airEqIntensity=db(-3), reverbGainSmall=0.15, delayMix=0.12)),
    ("Lead Lust", "Lead Lust", "Music Styles", dict(
        delayTime=7, delayMix=0.16, delayFeedback=0.3, main=0.75, airEqIntensity=db(4),
        band3Gain=db(2), deesserThreshold=0.4, reverbGainLush=0.18, doublerIntensity=0.12)),
    ("Vintage Lead", "Vintage Lead", "Music Styles", dict(
        delayTime=4, delayMix=0.18, delayFeedback=0.15, delayPingPong=0, delayFilter=0.7,
        drive=0.15, band2Gain=db(2), band3Gain=db(-1), airEqIntensity=db(-1),
        reverbGainSmall=0.15)),
    ("Deaf Tones", "Deaf Tones", "Music Styles", dict(
        drive=0.5, band1Gain=db(-2), band2Gain=db(3), main=0.85, delayMix=0.06,
        doublerIntensity=0.2)),
    ("Godd Screaming", "Good Screaming", "Music Styles", dict(
        inputGain=db(3), outputGain=db(-4), drive=0.65, main=0.9, band1Gain=db(-3),
        band2Gain=db(4), band3Gain=db(2), doublerIntensity=0.15, reverbGainSmall=0.0)),
    ("Lead Push", "Lead Push", "Music Styles", dict(
        delayTime=4, drive=0.3, main=0.85, band2Gain=db(2), band3Gain=db(2), delayFeedback=0.1,
        doublerIntensity=0.1, reverbGainSmall=0.0)),
    ("Power 90s", "Power 90s", "Music Styles", dict(
        drive=0.4, doublerIntensity=0.35, chorus=0.1, main=0.8, reverbGainSmall=0.12,
        reverbGainBig=0.1)),
]

# Which rows carry which kind of child; rows are numbered from 1 as in the factory table.
BYPASS_ZERO_ROWS = {2, 3, 18, 21}
BYPASS_NO_VALUE_ROWS = set(range(39, 59))
DOUBLER_ABSENT_ROWS = {32, 37}
DOUBLER_NO_VALUE_ROWS = {1, 4, 8, 9, 19, 20, 22, 24, 28, 29, 30, 34, 36, 39, 40, 41, 43}
LEGACY_REVERB_ROWS = {2, 3, 16, 17, 18, 19, 20, 21, 26}  # also hold "reverbGain1".."reverbGain4"
ENABLE_BIG_NO_VALUE_ROWS = LEGACY_REVERB_ROWS
ENABLE_SHORT_NO_VALUE_ROWS = set(range(2, 33))
ENABLE_SMALL_NO_VALUE_ROWS = set(range(2, 32))
LEVEL_NO_VALUE = {2: "reverbGainBig", 3: "reverbGainLush", 18: "reverbGainLush", 26: "reverbGainBig"}
LEVELS = ["reverbGainShort", "reverbGainSmall", "reverbGainBig", "reverbGainLush"]


def children_of(row, overrides):
    values = with_(BASE, overrides)
    children = {param_id: values[param_id] for param_id in BASE}

    children["doublerIntensity"] = (ABSENT if row in DOUBLER_ABSENT_ROWS
                                    else NO_VALUE if row in DOUBLER_NO_VALUE_ROWS
                                    else values["doublerIntensity"])
    children["bypass"] = (0 if row in BYPASS_ZERO_ROWS
                          else NO_VALUE if row in BYPASS_NO_VALUE_ROWS else ABSENT)

    # A space whose switch carries a value is switched on exactly when its level is up.
    for space, no_value_rows in (("Short", ENABLE_SHORT_NO_VALUE_ROWS),
                                 ("Small", ENABLE_SMALL_NO_VALUE_ROWS),
                                 ("Big", ENABLE_BIG_NO_VALUE_ROWS), ("Lush", None)):
        enable = "reverbEnable" + space
        if no_value_rows is None or row in no_value_rows:
            children[enable] = NO_VALUE
        else:
            children[enable] = 1 if values["reverbGain" + space] > 0.0 else 0

    if row in LEGACY_REVERB_ROWS:
        for index, level in enumerate(LEVELS, start=1):
            children["reverbGain%d" % index] = values[level]

    if row in LEVEL_NO_VALUE:
        children[LEVEL_NO_VALUE[row]] = NO_VALUE

    return [(param_id, children[param_id]) for param_id in CHILD_ORDER
            if children.get(param_id, ABSENT) is not ABSENT]


def render(name, artist, children):
    root = '<BrelvaValueTree name="%s"' % escape_attribute(name)
    if artist is not None:
        root += ' artist="%s"' % escape_attribute(artist)
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "", root + ">"]
    for param_id, value in children:
        if value is NO_VALUE:
            lines.append('  <PARAM id="%s"/>' % param_id)
        else:
            lines.append('  <PARAM id="%s" value="%s"/>' % (param_id, value_text(param_id, value)))
    lines.append("</BrelvaValueTree>")
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def resource_name(file_name):
    name = re.sub(r"[^A-Za-z0-9_]", "", file_name.replace(" ", "_").replace(".", "_"))
    return "_" + name if name[:1].isdigit() else name


def preset_files():
    for row, (name, stem, artist, overrides) in enumerate(PRESETS, start=1):
        children = STARTUP_CHILDREN if overrides is None else children_of(row, overrides)
        yield stem + PRESET_EXTENSION, render(name, artist, children)


def cmake_quote(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$").replace(";", "\\;")


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "presets")
    files = list(preset_files())
    assert len(files) == 68 and len({file_name for file_name, _ in files}) == 68

    if "--table" in sys.argv[1:]:
        for file_name, _ in files:
            name = resource_name(file_name)
            print("    { BinaryResources::%s, BinaryResources::%sSize }," % (name, name))
        return

    for file_name, data in files:
        with open(os.path.join(folder, file_name), "wb") as out:
            out.write(data)

    lines = ["# The 68 factory preset files, in the order of the factory preset table (paths relative",
             "# to resources/). Written by generators/make_presets.py.",
             "set(BRELVA_FACTORY_PRESET_FILES"]
    lines += ["    " + cmake_quote("presets/" + file_name) for file_name, _ in files]
    lines[-1] += ")"
    with open(os.path.join(folder, "PresetList.cmake"), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
