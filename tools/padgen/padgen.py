#!/usr/bin/env python3
"""Writes the pad database tables of the three processor families.

Reads the processors' pad-multiplexing reference data (one CSV per family,
one row per pad function) and the module's own wiring (module_pins.csv), and
writes src/pads/tables_generated.h (pad records, select-input records and pin
tables, with every function encoded as a SignalCode) and
src/pads/pad_names_generated.h (pad and function names, for the tool).

    tools/padgen/padgen.py [PINMUX_DIR] [--out SRC_PADS_DIR] [--check]

PINMUX_DIR defaults to ../shared/pinmux relative to the repository. With
--check nothing is written; the exit status says whether the committed files
are what the data gives (77 when the data is not at hand).

The SignalCode scheme is described in src/pads/signal_codes.md; the encoding
rules live in signal_code() below and nowhere else.
"""

import argparse
import csv
import os
import re
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))

IOMUXC = 0x020E0000
IOMUXC_WINDOW = 0x1000
SLOTS_A = 251  # slots 0..250, slot 0 the no-pad descriptor
SLOTS = 318  # slots 251..317 form the second set, used by the SoloX table
SELECTS = 195

# ---------------------------------------------------------------------------
# Reading


class Row:
    def __init__(self, r):
        self.pad = r["pad"]
        self.function = r["function"]
        self.mux = int(r["mux_reg"], 16)
        self.conf = int(r["conf_reg"], 16)
        self.input_reg = int(r["input_reg"], 16)
        self.mode = int(r["mux_mode"], 16)
        self.input_val = int(r["input_val"], 16)

    @property
    def has_select(self):
        # Registers below 0x100 are general-purpose registers whose bit fields
        # some functions need; they are no select-input register.
        return self.input_reg >= 0x100


def read_family(path):
    with open(path, newline="") as f:
        return [Row(r) for r in csv.DictReader(f)]


def read_pins(path):
    pins = []
    with open(path, newline="") as f:
        lines = [l for l in f if not l.startswith("#")]
    for r in csv.DictReader(lines):
        def gpio(t):
            if t == "-":
                return None
            b, n = t.split("/")
            return int(b), int(n)

        def mux(t):
            return None if t == "-" else int(t, 16)

        pins.append(
            dict(
                pin=int(r["pin"]),
                gpio_uq=gpio(r["gpio_uq"]),
                mux_u=mux(r["mux_u"]),
                mux_q=mux(r["mux_q"]),
                gpio_x=gpio(r["gpio_x"]),
                mux_x=mux(r["mux_x"]),
            )
        )
    return pins


# ---------------------------------------------------------------------------
# SignalCodes
#
# bits 0-7 class (odd), 8-15 instance, 16-20 signal, 21 input, 22 output,
# 23 level flag (active-low bus signals), 24-31 line.

IN, OUT, BOTH, LOW = 0x20, 0x40, 0x60, 0x80


def code(cls, instance, sig, line=0):
    """sig holds bits 16-23: the signal number with its direction and level bits."""
    assert cls & 1 and 0 <= instance < 256 and 0 <= sig < 256 and 0 <= line < 256
    return line << 24 | sig << 16 | instance << 8 | cls


CLASS_EIM = 0x05
CLASS_UART = 0x07
CLASS_GPIO = 0x0B
CLASS_KEYPAD = 0x0D
CLASS_CLOCKS = 0x11
CLASS_USB_OTG = 0x1F
CLASS_CAN = 0x21
CLASS_ENET = 0x23
CLASS_RGMII_TX = 0x25
CLASS_SD = 0x29
CLASS_SPI = 0x2B
CLASS_AUDIO = 0x2D
CLASS_I2C = 0x33
CLASS_IPU1 = 0x39  # display and camera of the first (or only) image unit
CLASS_IPU2 = 0x3B  # the second image unit of Quad/Dual processors
CLASS_HDMI = 0x3F
NAMED_CLASSES = {
    CLASS_EIM, CLASS_UART, CLASS_GPIO, CLASS_KEYPAD, CLASS_CLOCKS, CLASS_USB_OTG, CLASS_CAN,
    CLASS_ENET, CLASS_RGMII_TX, CLASS_SD, CLASS_SPI, CLASS_AUDIO, CLASS_I2C, CLASS_IPU1,
    CLASS_IPU2, CLASS_HDMI,
}
FIRST_GENERIC_CLASS = 0x41

# Display and camera ports as instances of the image-unit classes.
DISPLAY_PORT = 0x0A  # DI0/DISP0 = 0x0A, DI1/DISP1 = 0x0B, LCDIF1 = 0x0A, LCDIF2 = 0x0B
CAMERA_PORT = 0x0F  # CSI0 = 0x0F, CSI1 = 0x10 (SoloX CSI1 = 0x0F, CSI2 = 0x10)


def split_line(stem):
    """'DATA_10' -> ('DATA', 10); 'TX_DATA' -> ('TX_DATA', 0)."""
    m = re.match(r"^(.*?)_?(\d+)$", stem)
    if m and m.group(1):
        return m.group(1), int(m.group(2))
    return stem, 0


class Scheme:
    """The one encoding of function names into SignalCodes for all families."""

    def __init__(self, all_functions):
        self.generic_class = {}
        self.generic_signal = {}
        families = sorted({self.family(f)[0] for f in all_functions if self.named(f) is None})
        cls = FIRST_GENERIC_CLASS
        for fam in families:
            while cls in NAMED_CLASSES:
                cls += 2
            if cls > 0xFF:
                raise SystemExit("padgen: too many function families for the class byte")
            self.generic_class[fam] = cls
            cls += 2
        # Signal numbers of the generic families (and of the named classes'
        # further functions), in sorted order of their stems.
        stems = {}
        for f in all_functions:
            key = self.rest_key(f)
            if key is not None:
                stems.setdefault(key[0], set()).add(key[1])
        for cls_key, names in stems.items():
            used = self.reserved_signals(cls_key)
            free = [s for s in range(1, 32) if s not in used]
            names = sorted(names)
            if len(names) > len(free):
                raise SystemExit("padgen: class 0x%02X has more signals than numbers" % cls_key)
            for n, s in zip(names, free):
                self.generic_signal[(cls_key, n)] = s

    @staticmethod
    def family(f):
        m = re.match(r"^([A-Z]+[A-Z0-9]*?)(\d*)_(.*)$", f)
        if not m:
            return f, 0, ""
        return m.group(1), int(m.group(2) or 0), m.group(3)

    # Signals a named class uses for its known functions (bits 16-20).
    RESERVED = {
        CLASS_UART: {2, 6, 7, 8, 9, 10},
        CLASS_SD: {2, 4, 5, 12, 13, 14, 15, 16},
        CLASS_SPI: {2, 5, 10, 12},
        CLASS_AUDIO: {2, 5, 7, 12},
        CLASS_I2C: {2, 5},
        CLASS_CAN: {2},
        CLASS_GPIO: {2},
        CLASS_KEYPAD: {2, 3},
        CLASS_CLOCKS: {5},
        CLASS_USB_OTG: {13, 14, 15},
        CLASS_ENET: {2, 5, 6, 15},
        CLASS_RGMII_TX: {2, 5, 6},
        CLASS_EIM: {2, 3, 5, 6, 8, 10, 11, 12, 13},
        CLASS_IPU1: {2, 5, 6, 7, 12},
        CLASS_IPU2: {2, 5, 6, 7, 12},
        CLASS_HDMI: {2, 5, 6},
    }

    def reserved_signals(self, cls):
        return self.RESERVED.get(cls, set())

    def rest_key(self, f):
        """(class, stem) for a function that takes a numbered signal of the
        class's free numbers; None for functions of fixed code."""
        n = self.named(f)
        if n is None:
            fam, _, rest = self.family(f)
            stem, _ = split_line(rest)
            return (self.generic_class_of(fam), stem)
        if isinstance(n, tuple) and n[0] == "rest":
            return (n[1], n[3])
        return None

    def generic_class_of(self, fam):
        return self.generic_class.get(fam, 0)

    def named(self, f):
        """The code of a function of a named class: an int, ('rest', class,
        instance, stem, line) for a further function of a named class, or None
        for a function of a generic family."""
        m = re.match(r"^GPIO(\d)_IO_?(\d+)$", f)
        if m:
            return code(CLASS_GPIO, int(m.group(1)), BOTH | 2, int(m.group(2)))

        m = re.match(r"^UART(\d)_(?:DCE_)?(.*)$", f)
        if m:
            inst, s = int(m.group(1)), m.group(2)
            # Named from the UART's own side: its RTS input is the module's
            # clear-to-send, its CTS output the module's request-to-send.
            table = {
                "TX_DATA": OUT | 2, "TX": OUT | 2, "RX_DATA": IN | 2, "RX": IN | 2,
                "RTS_B": IN | 6, "RTS": IN | 6, "CTS_B": OUT | 6, "CTS": OUT | 6,
                "DCD_B": BOTH | 7, "DSR_B": BOTH | 8, "DTR_B": BOTH | 9, "RI_B": BOTH | 10,
            }
            if s in table:
                return code(CLASS_UART, inst, table[s])
            return ("rest", CLASS_UART, inst, s, 0)

        m = re.match(r"^(?:SD|USDHC)(\d)_(.*)$", f)
        if m:
            inst, s = int(m.group(1)), m.group(2)
            if s == "CLK":
                return code(CLASS_SD, inst, OUT | 5)
            if s == "CMD":
                return code(CLASS_SD, inst, OUT | 4)
            d = re.match(r"^DATA(\d)$", s)
            if d:
                return code(CLASS_SD, inst, BOTH | 2, int(d.group(1)))
            # The card's reset is line 1 of signal 14; SoloX has a second
            # reset output besides it, line 0.
            fixed = {
                "RESET": (OUT | 14, 0 if f.startswith("USDHC") else 1), "RESET_B": (OUT | 14, 1),
                "CD_B": (IN | 12, 0),
                "WP": (IN | 13, 0), "VSELECT": (OUT | 15, 0), "LCTL": (OUT | 16, 0),
            }
            if s in fixed:
                return code(CLASS_SD, inst, fixed[s][0], fixed[s][1])
            return ("rest", CLASS_SD, inst, s, 0)

        m = re.match(r"^ECSPI(\d)_(.*)$", f)
        if m:
            inst, s = int(m.group(1)), m.group(2)
            fixed = {"SCLK": OUT | 5, "MISO": IN | 2, "MOSI": OUT | 2, "RDY": IN | 10}
            if s in fixed:
                return code(CLASS_SPI, inst, fixed[s])
            ss = re.match(r"^SS(\d)$", s)
            if ss:
                return code(CLASS_SPI, inst, OUT | 12, int(ss.group(1)))
            return ("rest", CLASS_SPI, inst, s, 0)

        m = re.match(r"^(?:AUDMUX_)?AUD(\d)_(.*)$", f)
        if m:
            inst, s = int(m.group(1)), m.group(2)
            fixed = {
                "TXC": OUT | 5, "TXFS": OUT | 12, "TXD": OUT | 2,
                "RXC": IN | 5, "RXFS": IN | 12, "RXD": IN | 2,
            }
            if s in fixed:
                return code(CLASS_AUDIO, inst, fixed[s])
            return ("rest", CLASS_AUDIO, inst, s, 0)
        if f == "AUDMUX_MCLK":
            return code(CLASS_AUDIO, 0, OUT | 7)

        m = re.match(r"^I2C(\d)_(SDA|SCL)$", f)
        if m:
            inst = int(m.group(1))
            return code(CLASS_I2C, inst, BOTH | 2 if m.group(2) == "SDA" else OUT | 5)

        m = re.match(r"^(?:FLEXCAN|CAN)(\d)_(TX|RX)$", f)
        if m:
            return code(CLASS_CAN, int(m.group(1)), OUT | 2 if m.group(2) == "TX" else IN | 2)

        m = re.match(r"^(?:KEY|KPP)_(COL|ROW)_?(\d)$", f)
        if m:
            return code(CLASS_KEYPAD, 0, BOTH | (2 if m.group(1) == "COL" else 3), int(m.group(2)))

        m = re.match(r"^CCM_CLKO(\d)$", f)
        if m:
            return code(CLASS_CLOCKS, 0, OUT | 5, int(m.group(1)))
        if f.startswith("CCM_"):
            s, line = split_line(f[4:])
            return ("rest", CLASS_CLOCKS, 0, s, line)

        m = re.match(r"^(?:USB_OTG|ANATOP_OTG)(\d?)_(.*)$", f)
        if m:
            inst = int(m.group(1) or 1)
            s = m.group(2)
            fixed = {"ID": IN | 15, "OC": IN | 14, "PWR": OUT | 13}
            if s in fixed:
                return code(CLASS_USB_OTG, inst, fixed[s])
            return ("rest", CLASS_USB_OTG, inst, s, 0)

        m = re.match(r"^HDMI_TX_(.*)$", f)
        if m:
            s = m.group(1)
            fixed = {"CEC_LINE": OUT | 6, "DDC_SDA": BOTH | 2, "DDC_SCL": OUT | 5}
            if s in fixed:
                return code(CLASS_HDMI, 1, fixed[s])
            return ("rest", CLASS_HDMI, 1, s, 0)

        r = self.ethernet(f)
        if r is not None:
            return r
        r = self.image(f)
        if r is not None:
            return r
        r = self.bus(f)
        if r is not None:
            return r
        return None

    @staticmethod
    def ethernet(f):
        if f.startswith("RGMII_"):
            # The RGMII port's own names (Quad/Dual, DualLite/Solo).
            s = f[6:]
            return Scheme.rgmii(1, s)
        m = re.match(r"^ENET(\d?)_(.*)$", f)
        if not m:
            return None
        inst = int(m.group(1) or 1)
        s = m.group(2)
        if m.group(1) == "2":
            # SoloX: the second MAC is the module's RGMII port.
            t = {"TX_DATA_0": "TD0", "TX_DATA_1": "TD1", "TX_DATA_2": "TD2",
                 "TX_DATA_3": "TD3", "TX_EN": "TX_CTL", "RGMII_TXC": "TXC"}
            if s in t:
                return Scheme.rgmii(inst, t[s])
        d = re.match(r"^(RX|TX)_DATA_?(\d)$", s)
        if d:
            return code(CLASS_ENET, inst, (IN if d.group(1) == "RX" else OUT) | 2,
                        30 + int(d.group(2)))
        fixed = {
            "RX_EN": (IN | 6, 30), "TX_EN": (OUT | 6, 30), "RX_ER": (IN | 15, 30),
            "RX_CLK": (IN | 5, 30), "TX_CLK": (OUT | 5, 30), "MDC": (OUT | 5, 10),
            "MDIO": (BOTH | 2, 10), "REF_CLK": (OUT | 5, 1), "REF_CLK1": (OUT | 5, 1),
            "REF_CLK2": (OUT | 5, 2), "RGMII_TXC": (OUT | 5, 0),
        }
        if s in fixed:
            return code(CLASS_ENET, inst, fixed[s][0], fixed[s][1])
        st, line = split_line(s)
        return ("rest", CLASS_ENET, inst, st, line)

    @staticmethod
    def rgmii(inst, s):
        d = re.match(r"^(RD|TD)(\d)$", s)
        if d:
            if d.group(1) == "TD":
                return code(CLASS_RGMII_TX, inst, OUT | 2, int(d.group(2)))
            return code(CLASS_ENET, inst, IN | 2, 30 + int(d.group(2)))
        fixed = {
            "TXC": (CLASS_RGMII_TX, OUT | 5, 0), "TX_CTL": (CLASS_RGMII_TX, OUT | 6, 0),
            "RXC": (CLASS_ENET, IN | 5, 30), "RX_CTL": (CLASS_ENET, IN | 6, 30),
        }
        if s in fixed:
            c, sig, line = fixed[s]
            return code(c, inst, sig, line)
        return ("rest", CLASS_RGMII_TX, inst, s, 0)

    @staticmethod
    def image(f):
        m = re.match(r"^IPU(\d)_(.*)$", f)
        if m:
            cls = CLASS_IPU1 if m.group(1) == "1" else CLASS_IPU2
            s = m.group(2)
            d = re.match(r"^(DI|DISP)(\d)_(.*)$", s)
            if d:
                return Scheme.display(cls, DISPLAY_PORT + int(d.group(2)), d.group(3))
            c = re.match(r"^CSI(\d)_(.*)$", s)
            if c:
                return Scheme.camera(cls, CAMERA_PORT + int(c.group(1)), c.group(2))
            st, line = split_line(s)
            return ("rest", cls, 0, st, line)
        m = re.match(r"^LCDIF(\d)_(.*)$", f)
        if m:
            port = DISPLAY_PORT + int(m.group(1)) - 1
            s = {"CLK": "DISP_CLK", "ENABLE": "PIN15", "HSYNC": "PIN02", "VSYNC": "PIN03"}.get(
                m.group(2), m.group(2))
            return Scheme.display(CLASS_IPU1, port, s)
        m = re.match(r"^CSI(\d)_(.*)$", f)
        if m:
            return Scheme.camera(CLASS_IPU1, CAMERA_PORT + int(m.group(1)) - 1, m.group(2))
        return None

    @staticmethod
    def display(cls, port, s):
        d = re.match(r"^DATA_?(\d+)$", s)
        if d:
            return code(cls, port, OUT | 2, int(d.group(1)))
        if s == "DISP_CLK":
            return code(cls, port, OUT | 5)
        if s == "PIN15":  # data enable
            return code(cls, port, OUT | 6)
        if s in ("PIN02", "PIN03"):  # horizontal and vertical sync
            return code(cls, port, BOTH | 6)
        p = re.match(r"^PIN(\d+)$", s)
        if p:
            return code(cls, port, OUT | 7, int(p.group(1)))
        c = re.match(r"^D(\d)_CS$", s)
        if c:
            return code(cls, port, OUT | 12, int(c.group(1)))
        st, line = split_line(s)
        return ("rest", cls, port, "DI_" + st, line)

    @staticmethod
    def camera(cls, port, s):
        d = re.match(r"^DATA_?(\d+)$", s)
        if d:
            return code(cls, port, BOTH | 2, int(d.group(1)))
        fixed = {"PIXCLK": (BOTH | 5, 0), "VSYNC": (BOTH | 6, 0), "HSYNC": (BOTH | 6, 1),
                 "DATA_EN": (BOTH | 6, 2), "FIELD": (BOTH | 6, 3), "MCLK": (OUT | 7, 0)}
        if s in fixed:
            return code(cls, port, fixed[s][0], fixed[s][1])
        st, line = split_line(s)
        return ("rest", cls, port, "CSI_" + st, line)

    @staticmethod
    def bus(f):
        m = re.match(r"^W?EIM_(.*)$", f)
        if not m:
            return None
        s = m.group(1)
        if re.match(r"^AD_?\d+$", s):
            return code(CLASS_EIM, 0, 2)
        if re.match(r"^ADDR_?\d+$", s):
            return code(CLASS_EIM, 0, OUT | 3)
        if re.match(r"^DATA_?\d+$", s):
            return code(CLASS_EIM, 0, BOTH | 2)
        if re.match(r"^CS\d_B$", s):
            return code(CLASS_EIM, 0, LOW | OUT | 12)
        e = re.match(r"^EB_?B?_?(\d)(?:_B)?$", s)
        if e:
            return code(CLASS_EIM, 0, LOW | OUT | 13, int(e.group(1)))
        fixed = {
            "OE_B": (LOW | OUT | 8, 0), "OE": (LOW | OUT | 8, 0), "RW": (LOW | OUT | 6, 2),
            "LBA_B": (LOW | OUT | 6, 1), "WAIT_B": (IN | 10, 0), "WAIT": (IN | 10, 0),
            "DTACK_B": (IN | 11, 0), "BCLK": (OUT | 5, 0), "ACLK_FREERUN": (OUT | 5, 1),
            "CRE": (OUT | 6, 3),
        }
        if s in fixed:
            return code(CLASS_EIM, 0, fixed[s][0], fixed[s][1])
        raise SystemExit("padgen: unknown parallel-bus function " + f)

    def encode(self, f):
        n = self.named(f)
        if isinstance(n, int):
            return n
        if n is None:
            fam, inst, rest = self.family(f)
            stem, line = split_line(rest)
            cls = self.generic_class[fam]
            return code(cls, inst, BOTH | self.generic_signal[(cls, stem)], line)
        _, cls, inst, stem, line = n
        return code(cls, inst, BOTH | self.generic_signal[(cls, stem)], line)

    def class_names(self):
        return dict(sorted((c, fam) for fam, c in self.generic_class.items()))


# ---------------------------------------------------------------------------
# Building one table


def is_dte_duplicate(f):
    # The DTE-side names of UART lines repeat registers already named from the
    # UART's own side.
    return re.match(r"^UART\d_DTE_", f) is not None


class Table:
    def __init__(self, name, rows, scheme):
        self.name = name
        self.scheme = scheme
        self.dropped = []
        self.pads = {}  # pad name -> dict(mux, conf, alts: {mode: row})
        for r in rows:
            p = self.pads.setdefault(r.pad, dict(mux=r.mux, conf=r.conf, modes={}))
            if p["mux"] != r.mux or p["conf"] != r.conf:
                raise SystemExit("padgen: %s: pad %s has two register sets" % (name, r.pad))
            if r.mode > 7:
                # The mode field of these processors is four bits wide; a
                # descriptor holds ALT0 to ALT7 only.
                self.dropped.append((r.pad, r.function, r.mode))
                continue
            if is_dte_duplicate(r.function):
                continue
            p["modes"].setdefault(r.mode, []).append(r)
        for pad, p in self.pads.items():
            for mode, rs in p["modes"].items():
                if len(rs) == 1:
                    continue
                # Two functions on one mode: a UART's input and output share
                # it; the input (with its select-input register) is the entry.
                uart = all(re.match(r"^UART\d_", r.function) for r in rs)
                with_select = [r for r in rs if r.has_select]
                if not uart or len(with_select) != 1:
                    raise SystemExit(
                        "padgen: %s: pad %s mode %d carries %s"
                        % (name, pad, mode, [r.function for r in rs])
                    )
                p["modes"][mode] = with_select
                # The output side is kept by name, for tools that show the pad.
                plain = [r.function for r in rs if not r.has_select]
                if plain:
                    p.setdefault("outputs", {})[mode] = plain[0]

    def assign_slots(self, slot_of_pad):
        self.slot_of = dict(slot_of_pad)
        self.pad_of = {s: p for p, s in self.slot_of.items()}

    def build_selects(self, pinned):
        self.plain = set()
        self.shared_notes = []
        regs = {}
        for pad, p in self.pads.items():
            for mode, (r,) in p["modes"].items():
                if r.has_select:
                    regs.setdefault(r.input_reg, []).append(r)
        numbers = {}
        taken = set()
        for reg, n in pinned.items():
            if reg not in regs:
                raise SystemExit("padgen: %s: pinned select input 0x%03X unknown" % (self.name, reg))
            numbers[reg] = n
            taken.add(n)
        n = 0
        for reg in sorted(regs):
            if reg in numbers:
                continue
            while n in taken:
                n += 1
            numbers[reg] = n
            taken.add(n)
        if max(taken) >= SELECTS:
            raise SystemExit("padgen: %s: too many select-input registers" % self.name)
        self.selects = []
        for reg, rs in regs.items():
            # A register steers one input. Where a pad's own function differs
            # from it (an output whose pad can also feed the input), the pad
            # keeps that function as a plain entry and stays a candidate.
            by_code = {}
            for r in rs:
                by_code.setdefault(self.scheme.encode(r.function), []).append(r)
            steered = sorted(by_code.items(), key=lambda kv: (-len(kv[1]), kv[1][0].function))[0]
            for c, others in by_code.items():
                if c != steered[0]:
                    for r in others:
                        self.plain.add((r.pad, r.mode))
                        self.shared_notes.append((r.pad, r.function, reg, steered[1][0].function))
            codes = {steered[0]}
            cands = [0] * 8
            for r in rs:
                if r.input_val > 7 or cands[r.input_val] != 0:
                    raise SystemExit("padgen: %s: select input 0x%03X position clash" % (self.name, reg))
                cands[r.input_val] = self.slot_of[r.pad]
            self.selects.append(
                dict(number=numbers[reg], reg=IOMUXC + reg, code=codes.pop(), cands=cands,
                     function=steered[1][0].function)
            )
        self.selects.sort(key=lambda s: s["number"])
        self.select_number = {s["reg"] - IOMUXC: s["number"] for s in self.selects}

    def build_rows(self):
        self.rows = []
        for slot in sorted(self.pad_of):
            pad = self.pad_of[slot]
            p = self.pads[pad]
            alts, names, outputs = [], [], []
            for mode in range(8):
                rs = p["modes"].get(mode)
                if not rs:
                    alts.append(("none", 0))
                    names.append("")
                    outputs.append("")
                    continue
                r = rs[0]
                c = self.scheme.encode(r.function)
                names.append(r.function)
                # The output side of a line that shares its mode with the input
                # (a UART's transmit beside its receive): the pad carries it when
                # the input's select-input register does not take this pad.
                outputs.append(p.get("outputs", {}).get(mode, ""))
                if r.has_select and (pad, mode) not in self.plain:
                    alts.append(("select", self.select_number[r.input_reg], c))
                else:
                    alts.append(("code", c))
            codes = [a[-1] for a in alts if a[0] != "none"]
            if len(set(codes)) != len(codes):
                raise SystemExit("padgen: %s: pad %s has two alike functions %s" % (self.name, pad, names))
            a5 = alts[5]
            if a5[0] == "none" or a5[-1] & 0xFF != CLASS_GPIO:
                raise SystemExit("padgen: %s: pad %s has no GPIO at ALT5" % (self.name, pad))
            self.rows.append(
                dict(slot=slot, pad=pad, mux=IOMUXC + p["mux"],
                     conf=IOMUXC + p["conf"] if p["conf"] else 0, alts=alts, names=names,
                     outputs=outputs)
            )
        self.row_of = {r["slot"]: r for r in self.rows}

    def entry_code(self, slot, alt):
        a = self.row_of[slot]["alts"][alt]
        return a[-1] if a[0] != "none" else 0

    def gpio_of_slot(self, slot):
        c = self.entry_code(slot, 5)
        return (c >> 8 & 0xFF, c >> 24)


# ---------------------------------------------------------------------------
# Slots

QD_FIRST_MUX = 0x04C


def slots_uq(q_rows):
    """Slot s (1..197) holds the pad whose Quad/Dual mux register is at
    0x04C + 4(s - 1)."""
    pads = {}
    for r in q_rows:
        pads[r.mux] = r.pad
    out = {}
    for mux, pad in pads.items():
        s = (mux - QD_FIRST_MUX) // 4 + 1
        if (mux - QD_FIRST_MUX) % 4 or not 1 <= s < SLOTS_A:
            raise SystemExit("padgen: Quad/Dual pad %s outside the slot range" % pad)
        out[pad] = s
    return out


# SoloX pads with a fixed slot: the same roles as the Quad/Dual slots where
# the module uses the pad in the same way, and the SoloX-only slots of the
# second set.
X_FIXED_SLOTS = {
    "RGMII1_TXC": 4, "RGMII1_TD0": 5, "RGMII1_TD1": 6, "RGMII1_TD2": 7, "RGMII1_TD3": 8,
    "RGMII1_RX_CTL": 9, "RGMII1_RD0": 10, "RGMII1_TX_CTL": 11, "RGMII1_RD1": 12,
    "RGMII1_RD2": 13, "RGMII1_RD3": 14, "RGMII1_RXC": 15,
    "ENET1_MDIO": 98, "ENET1_MDC": 107,
    "SD4_CMD": 171, "SD4_CLK": 172,
    "SD4_DATA0": 181, "SD4_DATA1": 182, "SD4_DATA2": 183, "SD4_DATA3": 184,
    "SD4_DATA4": 185, "SD4_DATA5": 186, "SD4_DATA6": 187, "SD4_DATA7": 188,
    "SD1_DATA1": 189, "SD1_DATA0": 190, "SD1_DATA3": 191, "SD1_CMD": 192,
    "SD1_DATA2": 193, "SD1_CLK": 194,
    "GPIO1_IO09": 259, "GPIO1_IO08": 260, "GPIO1_IO10": 261, "GPIO1_IO11": 262,
    "GPIO1_IO12": 263,
    "RGMII2_TXC": 273, "RGMII2_TX_CTL": 274, "RGMII2_RX_CTL": 275, "RGMII2_RXC": 276,
    "RGMII2_TD0": 277, "RGMII2_TD1": 278, "RGMII2_TD2": 279, "RGMII2_TD3": 280,
    "RGMII2_RD0": 281, "RGMII2_RD1": 282, "RGMII2_RD2": 283, "RGMII2_RD3": 284,
}
X_SET_A_FILLED = 143  # pads of the first set besides slot 0
X_EMPTY_SLOTS = {125}


def slots_x(x_rows):
    pads = {}
    for r in x_rows:
        pads.setdefault(r.pad, r.mux)
    for p in X_FIXED_SLOTS:
        if p not in pads:
            raise SystemExit("padgen: SoloX has no pad " + p)
    out = dict(X_FIXED_SLOTS)
    used = set(out.values())
    rest = sorted((m, p) for p, m in pads.items() if p not in out)
    in_a = sum(1 for s in used if s < SLOTS_A)
    free_a = (s for s in range(1, SLOTS_A) if s not in used and s not in X_EMPTY_SLOTS)
    free_b = (s for s in range(SLOTS_A, SLOTS) if s not in used)
    for _, p in rest:
        if in_a < X_SET_A_FILLED:
            out[p] = next(free_a)
            in_a += 1
        else:
            out[p] = next(free_b)
    return out


# InputSelect numbers that the module's documentation uses for a few
# registers; the others follow in register order.
PINNED_SELECTS = {
    "U": {0x798: 1, 0x7AC: 6, 0x8C8: 60, 0x904: 74},
    "Q": {0x7C8: 6, 0x8F0: 60, 0x928: 74, 0x834: 87},
    "X": {},
}

# ---------------------------------------------------------------------------
# Pins


def pin_slots(table, pins, column):
    mux_to_slot = {table.pads[p]["mux"]: s for p, s in table.slot_of.items()}
    out = {}
    for r in pins:
        m = r[column]
        if m is None:
            continue
        if m not in mux_to_slot:
            raise SystemExit("padgen: %s: pin %d: no pad at mux 0x%03X" % (table.name, r["pin"], m))
        out[r["pin"]] = mux_to_slot[m]
    return out


def check_pins(table, slots, pins, gpio_column):
    for r in pins:
        want = r[gpio_column]
        got = slots.get(r["pin"])
        if want is None:
            if got is not None:
                raise SystemExit("padgen: %s: pin %d should have no pad" % (table.name, r["pin"]))
            continue
        if table.gpio_of_slot(got) != want:
            raise SystemExit(
                "padgen: %s: pin %d gives GPIO %s, wiring says %s"
                % (table.name, r["pin"], table.gpio_of_slot(got), want)
            )


# ---------------------------------------------------------------------------
# What the board's configurations select on pads: each must be served.

def served(table, slot, request):
    """PadSetFunction's outcome of request on slot: the ALT chosen or None."""
    row = table.row_of.get(slot)
    if row is None:
        return None
    fallback = None
    for alt, a in enumerate(row["alts"]):
        if a[0] == "none":
            continue
        c = a[-1]
        if a[0] == "code":
            if c == request:
                return alt
            if request & 0xFF00 == 0 and (c & ~0xFF00) == (request & ~0xFF00):
                fallback = alt
        else:
            if (c == request or (request & 0xFF00 == 0 and (c & ~0xFF00) == (request & ~0xFF00))
                    or (request & 0xFE == 6 and (c & ~0x60FF00) == (request & ~0x60FF00))):
                return alt
    return fallback


def requests(variant):
    """(where, target, code) of every selection the board's pin set-up and
    interface switches make; target is ('pin', n) or ('slot', n)."""
    x = variant == "X"
    out = []

    def add(kind, n, c, why):
        out.append((why, (kind, n), c))

    # Serial ports and CAN.
    uart = {1: 1 if x else 2, 2: 5 if x else 1, 3: 2 if x else 4, 4: None if x else 3}
    ports = {1: (35, 33, 27, 25), 2: (38, 36, 34, 32), 3: (21, 19, 65, 63), 4: (165, 167, None, None)}
    for port, (txd, rxd, rts, cts) in ports.items():
        i = uart[port]
        if i is None:
            continue
        add("pin", txd, code(CLASS_UART, i, OUT | 2), "COM%d TXD" % port)
        add("pin", rxd, code(CLASS_UART, i, IN | 2), "COM%d RXD" % port)
        if rts:
            add("pin", rts, code(CLASS_UART, i, OUT | 6), "COM%d RTS" % port)
            add("pin", cts, code(CLASS_UART, i, IN | 6), "COM%d CTS" % port)
    for n, (tx, rx) in {1: (99, 97), 2: (103, 101)}.items():
        add("pin", tx, code(CLASS_CAN, n, OUT | 2), "CAN%d TX" % n)
        add("pin", rx, code(CLASS_CAN, n, IN | 2), "CAN%d RX" % n)
    # SD ports.
    for i, p in enumerate((47, 190, 192, 81, 85, 51)):
        add("pin", p, [0x00450229, 0x00440229, 0x00620229, 0x01620229, 0x02620229, 0x03620229][i], "SD2")
    for i, s in enumerate((194, 192, 190, 189, 193, 191)):
        add("slot", s, [0x00450129, 0x00440129, 0x00620129, 0x01620129, 0x02620129, 0x03620129][i], "SD1")
    for i, s in enumerate((172, 171, 181, 182, 183, 184, 185, 186, 187, 188)):
        add("slot", s, [0x00450429, 0x00440429][i] if i < 2 else ((i - 2) << 24 | 0x00620429), "SD4")
    # Parallel bus.
    for p in (111, 113, 115, 117, 119, 121, 123, 125, 110, 112, 114, 116, 118, 120, 122, 124):
        add("pin", p, 0x00020005, "bus AD")
    for p in (188, 186, 184, 146, 144, 142, 140, 138, 136, 134):
        add("pin", p, 0x00430005, "bus A16-25")
    for p in range(149, 180, 2):
        add("pin", p, 0x00620005, "bus D16-31")
    for p, c in ((89, 0x02C60005), (91, 0x00C80005), (107, 0x00CC0005), (208, 0x00CC0005),
                 (126, 0x00CD0005), (128, 0x01CD0005), (130, 0x02CD0005), (132, 0x03CD0005),
                 (95, 0x002A0005)):
        add("pin", p, c, "bus control")
    # Display and camera.
    for p, c in zip((56, 44, 68, 82), (0x00450039, 0x00460039, 0x00660039, 0x00660039)):
        add("pin", p, c, "display control")
    data = (76, 70, 60, 58, 78, 72, 80, 46, 62, 48, 74, 50, 52, 54, 66, 64, 150, 152,
            176, 174, 172, 170, 180, 178)
    for k, p in enumerate(data):
        add("pin", p, k << 24 | 0x00420A39, "display data")
    for p, c in ((88, 0x01450011), (90, 0x00650F39), (92, 0x01660F39), (86, 0x00660F39)):
        add("pin", p, c, "camera")
    for k, p in enumerate((49, 53, 57, 61, 63, 65, 67, 71)):
        add("pin", p, (12 + k) << 24 | 0x00620F39, "camera data")
    # SPI.
    spi = {
        2: ((96, 0x0045022B), (91, 0x0022022B), (94, 0x0042022B), (134, 0x002A022B),
            (93, 0x004C022B), (104, 0x014C022B), (165, 0x024C022B), (167, 0x034C022B)),
        4: ((159, 0x0045042B), (161, 0x0022042B), (173, 0x0042042B), (132, 0x002A042B),
            (157, 0x004C042B), (134, 0x014C042B), (165, 0x024C042B), (167, 0x034C042B)),
        11: ((172, 0x0045012B), (180, 0x0022012B), (170, 0x0042012B), (178, 0x004C012B),
             (155, 0x014C012B), (165, 0x024C012B), (167, 0x034C012B)),
    }
    if not x:
        spi[1] = ((21, 0x0045012B), (19, 0x0042012B), (155, 0x014C012B), (165, 0x024C012B),
                  (167, 0x034C012B))
        add("slot", 110, 0x0022012B, "SPI1 MISO")
        add("slot", 111, 0x004C012B, "SPI1 SS0")
    for port, sigs in spi.items():
        for p, c in sigs:
            add("pin", p, c, "SPI%d" % port)
    # I2C port 2 and the USB OTG pin.
    for p, c in ((194, 0x00620233), (196, 0x00450233), (149, 0x00620233), (130, 0x00450233)):
        add("pin", p, c, "I2C2")
    add("pin", 137, 0x002F001F, "USB OTG")
    # Board set-up.
    add("pin", 209, 0x014E0429, "SD4 reset")
    add("slot", 107, 0x0A450023, "MDC")
    add("slot", 98, 0x0A620023, "MDIO")
    rmii_in = (15, 9, 10, 12) if x else (100, 101, 103, 102)
    for s, c in zip(rmii_in, (0x1E2F0023, 0x1E260023, 0x1E220023, 0x1F220023)):
        add("slot", s, c, "RMII in")
    rmii_out = (11, 5, 6) if x else (104, 106, 105)
    for s, c in zip(rmii_out, (0x1E460023, 0x1E420023, 0x1F420023)):
        add("slot", s, c, "RMII out")
    add("pin", 210, 0x01450023, "Ethernet reference clock")
    port = 5 if x else 3
    for p, c in ((212, 0x0045002D), (206, 0x004C002D), (213, 0x0022002D), (207, 0x0042002D)):
        add("pin", p, c | port << 8, "audio port")
    for p, c in ((96, 0x00620133), (94, 0x00450133)):
        add("pin", p, c, "I2C1")
    add("slot", 261 if x else 119, 0x002F001F, "USB OTG slot")
    if not x:
        add("slot", 113, 0x0046003F, "HDMI CEC")
    rgmii = ((273, 4, 0x00450025), (277, 5, 0x00420025), (278, 6, 0x01420025),
             (279, 7, 0x02420025), (280, 8, 0x03420025), (274, 11, 0x00460025),
             (276, 15, 0x1E250023), (281, 10, 0x1E220023), (282, 12, 0x1F220023),
             (283, 13, 0x20220023), (284, 14, 0x21220023), (275, 9, 0x1E260023))
    for sx, sq, c in rgmii:
        add("slot", sx if x else sq, c, "RGMII")
    if not x:
        add("slot", 99, 0x1E450023, "RGMII reference clock")
    return out


# Selections the SoloX pads cannot serve: the interface switches name one code
# for every variant, and on SoloX these pins carry other controllers (ECSPI3,
# UART6, CSI1 data lines 2 to 9, ...). PadSetFunction leaves such a pad as it
# is. Every other selection must be served.
X_UNSERVED = {
    ("pin", 65, 0x00460207),  # COM3 RTS
    ("pin", 63, 0x00260207),  # COM3 CTS
    ("pin", 88, 0x01450011),  # camera
    ("pin", 49, 0x0C620F39),  # camera data
    ("pin", 53, 0x0D620F39),  # camera data
    ("pin", 57, 0x0E620F39),  # camera data
    ("pin", 61, 0x0F620F39),  # camera data
    ("pin", 63, 0x10620F39),  # camera data
    ("pin", 65, 0x11620F39),  # camera data
    ("pin", 67, 0x12620F39),  # camera data
    ("pin", 71, 0x13620F39),  # camera data
    ("pin", 96, 0x0045022B),  # SPI2
    ("pin", 91, 0x0022022B),  # SPI2
    ("pin", 94, 0x0042022B),  # SPI2
    ("pin", 93, 0x004C022B),  # SPI2
    ("pin", 104, 0x014C022B),  # SPI2
    ("pin", 165, 0x024C022B),  # SPI2
    ("pin", 167, 0x034C022B),  # SPI2
    ("pin", 159, 0x0045042B),  # SPI4
    ("pin", 161, 0x0022042B),  # SPI4
    ("pin", 173, 0x0042042B),  # SPI4
    ("pin", 157, 0x004C042B),  # SPI4
    ("pin", 165, 0x024C042B),  # SPI4
    ("pin", 167, 0x034C042B),  # SPI4
    ("pin", 172, 0x0045012B),  # SPI11
    ("pin", 180, 0x0022012B),  # SPI11
    ("pin", 170, 0x0042012B),  # SPI11
    ("pin", 178, 0x004C012B),  # SPI11
    ("pin", 155, 0x014C012B),  # SPI11
    ("pin", 165, 0x024C012B),  # SPI11
    ("pin", 167, 0x034C012B),  # SPI11
    ("pin", 149, 0x00620233),  # I2C2
}


def check_requests(table, pins, variant):
    failures = []
    for why, (kind, n), c in requests(variant):
        slot = pins.get(n) if kind == "pin" else n
        if slot is None:
            continue  # no pad: the configurators leave such pins alone
        if variant == "X" and (kind, n, c) in X_UNSERVED:
            continue
        if served(table, slot, c) is None:
            failures.append("%s on %s %d (slot %d, %s): 0x%08X not served"
                            % (why, kind, n, slot, table.pad_of.get(slot), c))
    return failures


# ---------------------------------------------------------------------------
# Output


def fmt_alt(a):
    if a[0] == "none":
        return "0"
    if a[0] == "code":
        return "0x%08X" % a[1]
    return "Isel(%d)" % a[1]


def write_tables(tables, pin_tables, scheme):
    out = []
    w = out.append
    w("// Generated by tools/padgen/padgen.py from the processors' pad-multiplexing data and")
    w("// the module's wiring (tools/padgen/module_pins.csv). Do not edit; run the generator.")
    w("//")
    w("// Pad records: slot, mux register, pad-control register, ALT0..ALT7 entries (a")
    w("// SignalCode, Isel(n) for a function steered by select-input record n, or 0).")
    w("// Select-input records: number, register, SignalCode, candidate slots by position.")
    w("// SignalCodes are laid out as src/pads/signal_codes.md describes.")
    w("// clang-format off")
    w("#pragma once")
    w("")
    w('#include "pads/table_types.h"')
    w("")
    w("namespace kestra::pads {")
    for t in tables:
        n = t.name
        w("")
        w("// Table %s: %d pads, %d select-input registers." % (n, len(t.rows), len(t.selects)))
        w("inline constexpr PadRow kRows%s[] = {" % n)
        for r in t.rows:
            alts = ", ".join(fmt_alt(a) for a in r["alts"])
            w("    {%d, 0x%08X, 0x%08X, {%s}},  // %s" % (r["slot"], r["mux"], r["conf"], alts, r["pad"]))
        w("};")
        w("inline constexpr InputSelectRow kSelects%s[] = {" % n)
        for s in t.selects:
            c = ", ".join(str(x) for x in s["cands"])
            w("    {%d, 0x%08X, 0x%08X, {%s}},  // %s" % (s["number"], s["reg"], s["code"], c, s["function"]))
        w("};")
        w("inline constexpr PinRow kPins%s[] = {" % n)
        pins = pin_tables[n]
        for p in sorted(pins):
            s = pins[p]
            w("    {%d, %d},  // %s" % (p, s, t.pad_of[s]))
        w("};")
    w("")
    w("}  // namespace kestra::pads")
    return "\n".join(out) + "\n"


def write_names(tables, scheme):
    out = []
    w = out.append
    w("// Generated by tools/padgen/padgen.py. Do not edit; run the generator.")
    w("// Names of the pads and of their functions, for tools that show the pad state.")
    w("// clang-format off")
    w("#pragma once")
    w("")
    w('#include "pads/table_types.h"')
    w("")
    w("namespace kestra::pads {")
    w("")
    w("struct PadNames {")
    w("  WORD slot;")
    w("  const char* pad;")
    w("  const char* alt[8];")
    w("  // The output function sharing an ALT with an input that has a select-input")
    w("  // register, or \"\".")
    w("  const char* output[8];")
    w("};")
    for t in tables:
        w("")
        w("inline constexpr PadNames kNames%s[] = {" % t.name)
        for r in t.rows:
            alts = ", ".join('"%s"' % x for x in r["names"])
            outs = ", ".join('"%s"' % x for x in r["outputs"])
            w('    {%d, "%s", {%s}, {%s}},' % (r["slot"], r["pad"], alts, outs))
        w("};")
    w("")
    w("// Function families by SignalCode class.")
    w("struct ClassName {")
    w("  BYTE code_class;")
    w("  const char* name;")
    w("};")
    w("inline constexpr ClassName kClassNames[] = {")
    named = {
        CLASS_EIM: "bus", CLASS_UART: "uart", CLASS_GPIO: "gpio", CLASS_KEYPAD: "keypad",
        CLASS_CLOCKS: "clock", CLASS_USB_OTG: "usb-otg", CLASS_CAN: "can", CLASS_ENET: "enet",
        CLASS_RGMII_TX: "rgmii", CLASS_SD: "sd", CLASS_SPI: "spi", CLASS_AUDIO: "audio",
        CLASS_I2C: "i2c", CLASS_IPU1: "ipu1", CLASS_IPU2: "ipu2", CLASS_HDMI: "hdmi",
    }
    for c, fam in sorted(list(named.items()) + list(scheme.class_names().items())):
        w('    {0x%02X, "%s"},' % (c, fam.lower()))
    w("};")
    w("")
    w("}  // namespace kestra::pads")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("pinmux", nargs="?", default=os.path.join(REPO, "..", "shared", "pinmux"))
    ap.add_argument("--out", default=os.path.join(REPO, "src", "pads"))
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--report", action="store_true", help="list dropped functions")
    args = ap.parse_args()
    if not os.path.exists(os.path.join(args.pinmux, "imx6q.csv")):
        print("padgen: no pad data in %s" % args.pinmux, file=sys.stderr)
        return 77 if args.check else 2

    fam = {
        "U": read_family(os.path.join(args.pinmux, "imx6dl.csv")),
        "Q": read_family(os.path.join(args.pinmux, "imx6q.csv")),
        "X": read_family(os.path.join(args.pinmux, "imx6sx.csv")),
    }
    pins = read_pins(os.path.join(HERE, "module_pins.csv"))
    scheme = Scheme({r.function for rows in fam.values() for r in rows})

    uq = slots_uq(fam["Q"])
    tables = []
    pin_tables = {}
    failures = []
    for name in ("U", "Q", "X"):
        t = Table(name, fam[name], scheme)
        t.assign_slots(uq if name != "X" else slots_x(fam["X"]))
        if name != "X" and set(t.pads) != set(uq):
            raise SystemExit("padgen: DualLite/Solo and Quad/Dual pads differ")
        t.build_selects(PINNED_SELECTS[name])
        t.build_rows()
        column = {"U": "mux_u", "Q": "mux_q", "X": "mux_x"}[name]
        p = pin_slots(t, pins, column)
        check_pins(t, p, pins, "gpio_x" if name == "X" else "gpio_uq")
        pin_tables[name] = p
        failures += ["%s: %s" % (name, f) for f in check_requests(t, p, name)]
        tables.append(t)
        if args.report:
            for d in t.dropped:
                print("%s: %s %s at mode %d not placed" % (name, d[0], d[1], d[2]))
            for d in t.shared_notes:
                print("%s: %s %s is a candidate of 0x%03X (%s)" % (name, d[0], d[1], d[2], d[3]))
    if pin_tables["U"] != pin_tables["Q"]:
        raise SystemExit("padgen: the DualLite/Solo and Quad/Dual pin tables differ")
    if failures:
        print("\n".join(failures), file=sys.stderr)
        raise SystemExit("padgen: %d selections are not served by the tables" % len(failures))

    files = {
        "tables_generated.h": write_tables(tables, pin_tables, scheme),
        "pad_names_generated.h": write_names(tables, scheme),
    }
    stale = []
    for fname, text in files.items():
        path = os.path.join(args.out, fname)
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            stale.append(path)
            if not args.check:
                with open(path, "w") as f:
                    f.write(text)
    if args.check and stale:
        print("padgen: out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    for t in tables:
        print("table %s: %d pads, %d select-input records, %d pins"
              % (t.name, len(t.rows), len(t.selects), len(pin_tables[t.name])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
