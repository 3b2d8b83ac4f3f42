# SPDX-License-Identifier: GPL-3.0-or-later
"""The bank file, read here on its own terms, from the byte layout alone: every number a 64-bit
little-endian integer; fixed records are tag and value, variable records tag, length and
payload."""

import array
import struct
import subprocess
import sys

BANK_HEADER, SAMPLE_NAME, SAMPLE_DATA = 800, 802, 804
SAMPLE_BEGIN, SAMPLE_END, BANK_END = 400, 401, 402
BANK_MAGIC = b"QORBANK01\0"
EMPTY_BANK_SIZE = 42
BANK_TYPE = b"audio/QOR-Bank"  # the file type attribute of a complete bank


class BankError(Exception):
    pass


class Truncated(BankError):
    pass


class Bank:
    def __init__(self, samples, complete):
        self.samples = samples  # [(name bytes, sound bytes)] in file order
        self.complete = complete  # the end record was read


def read_bank(data, growing=False):
    """Reads a bank record by record and checks its layout.

    growing: the bank is still being written; the reading stops before the first record that
    is not yet whole, and only whole samples count.
    """
    pos = 0

    def number():
        nonlocal pos
        if pos + 8 > len(data):
            raise Truncated(f"the file ends inside a number at offset {pos}")
        value = struct.unpack_from("<q", data, pos)[0]
        pos += 8
        return value

    def payload(length):
        nonlocal pos
        if length < 0:
            raise BankError(f"negative length {length} before offset {pos}")
        if pos + length > len(data):
            raise Truncated(f"the file ends inside a payload of {length} bytes at offset {pos}")
        chunk = data[pos : pos + length]
        pos += length
        return chunk

    def record(expected):
        start = pos
        tag = number()
        if tag != expected:
            raise BankError(f"tag {tag} at offset {start}, expected {expected}")
        if tag >= 800:
            return payload(number())
        value = number()
        if value != 0:
            raise BankError(f"record {tag} at offset {start} has value {value}, expected 0")
        return None

    samples = []
    try:
        magic = record(BANK_HEADER)
        if magic != BANK_MAGIC:
            raise BankError(f"header payload {magic!r}, expected {BANK_MAGIC!r}")
        while True:
            start = pos
            tag = number()
            if tag == BANK_END:
                pos = start
                record(BANK_END)
                if pos != len(data):
                    raise BankError(f"{len(data) - pos} bytes after the end record")
                return Bank(samples, True)
            if tag != SAMPLE_BEGIN:
                raise BankError(f"tag {tag} at offset {start}, expected a sample or the end")
            pos = start
            record(SAMPLE_BEGIN)
            name = record(SAMPLE_NAME)
            sound = record(SAMPLE_DATA)
            record(SAMPLE_END)
            samples.append((name, sound))
    except Truncated:
        if growing:
            return Bank(samples, False)
        raise


def channels(sound):
    """The left and right samples of a sound of 4-byte frames."""
    values = array.array("h")
    values.frombytes(sound)
    if sys.byteorder == "big":
        values.byteswap()
    return values[0::2], values[1::2]


def describe_bank(path):
    try:
        data = path.read_bytes()
    except OSError as error:
        return f"not readable ({error.strerror})"
    try:
        bank = read_bank(data, growing=True)
    except BankError as error:
        return f"{len(data)} bytes, not a bank: {error}"
    names = [name.decode(errors="replace") for name, _ in bank.samples]
    end = "complete" if bank.complete else "no end record yet"
    return f"{len(data)} bytes, samples {names}, {end}, type {type_attribute(path)!r}"


def type_attribute(path):
    """The bank's file type attribute as raw bytes, None when it has none."""
    result = subprocess.run(
        ["getfattr", "--only-values", "-n", "user.mime_type", "--", str(path)],
        capture_output=True,
        timeout=10,
    )
    return result.stdout if result.returncode == 0 else None


def bank_bytes(samples):
    """A complete bank of samples [(name bytes, sound bytes)], as the writer lays it out."""

    def number(value):
        return struct.pack("<q", value)

    def variable(tag, payload):
        return number(tag) + number(len(payload)) + payload

    data = variable(BANK_HEADER, BANK_MAGIC)
    for name, sound in samples:
        data += number(SAMPLE_BEGIN) + number(0) + variable(SAMPLE_NAME, name)
        data += variable(SAMPLE_DATA, sound) + number(SAMPLE_END) + number(0)
    return data + number(BANK_END) + number(0)
