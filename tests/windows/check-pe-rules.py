#!/usr/bin/env python3
"""check-pe-rules.py VERSION ROLE=FILE...: holds each Windows program of a release to the rules
real Windows enforces on its resources and Wine does not (docs/windows-rules.md).

ROLE is what the file is, which decides the rules it must keep:
  dialog       torva-updater.exe: asInvoker, Common Controls 6, DPI aware, the icon
  console      torva-update.exe: asInvoker
  installer    the NSIS installer: administrator, Common Controls 6, the icon
  uninstaller  the uninstaller it writes: as the installer

Resources are read with wrestool (icoutils). Every broken rule is printed; the exit status is 1
when any is broken, 0 otherwise."""

import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass
from pathlib import Path

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
COMMON_CONTROLS = {
    "type": "win32",
    "name": "Microsoft.Windows.Common-Controls",
    "version": "6.0.0.0",
    "publicKeyToken": "6595b64144ccf1df",
}
# The supportedOS ids Windows knows; any other id is ignored by Windows without a word.
KNOWN_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Windows Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
}
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ICON_SIZES = {16, 20, 24, 32, 48, 256}
VS_FIXEDFILEINFO_SIGNATURE = 0xFEEF04BD


@dataclass(frozen=True)
class Role:
    level: str
    common_controls: bool
    # None, "system" (dpiAware) or "per-monitor" (dpiAwareness PerMonitorV2 as well)
    dpi: str
    icon: bool
    # The programs' assembly identity carries their version; NSIS's is its own.
    own_assembly_version: bool


ROLES = {
    "dialog": Role("asInvoker", True, "per-monitor", True, True),
    "console": Role("asInvoker", False, None, False, True),
    "installer": Role("requireAdministrator", True, "system", True, False),
    "uninstaller": Role("requireAdministrator", True, "system", True, False),
}


def resources(path, kind, name=None):
    """The raw resources of one type (and name) in the file, as a list of bytes."""
    listing = subprocess.run(
        ["wrestool", "-l", f"--type={kind}"] + ([f"--name={name}"] if name else []) + [path],
        capture_output=True, text=True, check=False).stdout
    found = []
    for line in listing.splitlines():
        entry = re.search(r"--name=(\S+)", line)
        if entry:
            data = subprocess.run(["wrestool", "-x", "--raw", f"--type={kind}",
                                   f"--name={entry.group(1)}", path],
                                  capture_output=True, check=False).stdout
            found.append((entry.group(1), data))
    return found


class Checker:
    def __init__(self, path, role, version):
        self.path, self.role, self.version = path, role, version
        self.name = Path(path).name
        self.broken = []

    def expect(self, holds, rule):
        if not holds:
            self.broken.append(rule)

    # --- the manifest -----------------------------------------------------------------------
    def check_manifest(self):
        manifests = resources(self.path, RT_MANIFEST)
        self.expect([name for name, _ in manifests] == ["1"],
                    "exactly one manifest, resource 24 number 1, "
                    f"found {[name for name, _ in manifests]}")
        if not manifests:
            return
        try:
            root = ElementTree.fromstring(manifests[0][1])
        except ElementTree.ParseError as error:
            self.expect(False, f"the manifest is well-formed XML ({error})")
            return
        self.expect(root.tag == f"{{{ASM_V1}}}assembly" and root.get("manifestVersion") == "1.0",
                    "the manifest's root is <assembly manifestVersion=\"1.0\"> in " + ASM_V1)
        self.check_identity(root)
        self.check_execution_level(root)
        self.check_common_controls(root)
        self.check_dpi(root)
        self.check_supported_os(root)

    def check_identity(self, root):
        identity = root.find(f"{{{ASM_V1}}}assemblyIdentity")
        if identity is None:
            self.expect(False, "the manifest has an assemblyIdentity")
            return
        for attribute in ("type", "name", "version"):
            self.expect(identity.get(attribute), f"assemblyIdentity has {attribute}")
        version = identity.get("version", "")
        self.expect(re.fullmatch(r"(\d+)\.(\d+)\.(\d+)\.(\d+)", version) and
                    all(int(part) <= 65535 for part in version.split(".")),
                    f"assemblyIdentity's version is four numbers of 0 to 65535, not {version!r}")
        if self.role.own_assembly_version:
            self.expect(version == f"{self.version}.0",
                        f"assemblyIdentity's version is {self.version}.0, not {version!r}")

    def check_execution_level(self, root):
        levels = root.findall(f".//{{{ASM_V3}}}requestedExecutionLevel") + \
            root.findall(f".//{{{ASM_V1}}}requestedExecutionLevel")
        self.expect(len(levels) == 1, "one requestedExecutionLevel")
        for level in levels:
            self.expect(level.get("level") == self.role.level,
                        f"requestedExecutionLevel is {self.role.level}, not {level.get('level')}")
            self.expect(level.get("uiAccess", "false") == "false", "uiAccess is false")

    def check_common_controls(self, root):
        if not self.role.common_controls:
            return
        dependencies = root.findall(
            f"{{{ASM_V1}}}dependency/{{{ASM_V1}}}dependentAssembly/{{{ASM_V1}}}assemblyIdentity")
        self.expect(any(all(dependency.get(key) == value for key, value in COMMON_CONTROLS.items())
                        for dependency in dependencies),
                    "a dependency on Common Controls 6 (" +
                    ", ".join(f"{key}={value}" for key, value in COMMON_CONTROLS.items()) + ")")

    def check_dpi(self, root):
        if not self.role.dpi:
            return
        aware = [element.text.strip().lower() for element in
                 root.iter(f"{{{SETTINGS_2005}}}dpiAware") if element.text]
        self.expect(aware and aware[0] in ("true", "true/pm", "per monitor"),
                    f"dpiAware (SMI/2005 namespace) is true, not {aware}")
        awareness = [element.text for element in root.iter(f"{{{SETTINGS_2016}}}dpiAwareness")]
        if self.role.dpi == "per-monitor":
            values = [value.strip() for value in (awareness[0] if awareness else "").split(",")]
            # Windows takes the first value it knows; PerMonitorV2 is the one that scales the
            # dialog's templates for each monitor.
            self.expect(values[0].lower() == "permonitorv2",
                        f"dpiAwareness (SMI/2016 namespace) starts with PerMonitorV2, not {values}")
        for element in root.iter():
            self.expect(not element.tag.endswith("}dpiAware") or
                        element.tag == f"{{{SETTINGS_2005}}}dpiAware",
                        f"dpiAware in the SMI/2005 namespace, not {element.tag}")

    def check_supported_os(self, root):
        ids = [element.get("Id", "").lower() for element in
               root.findall(f"{{{COMPATIBILITY}}}compatibility/{{{COMPATIBILITY}}}application/"
                            f"{{{COMPATIBILITY}}}supportedOS")]
        self.expect(WINDOWS_10 in ids, "supportedOS names Windows 10 and 11 " + WINDOWS_10)
        for unknown in set(ids) - set(KNOWN_OS):
            self.expect(False, f"supportedOS {unknown} is an id Windows knows")

    # --- the version record -----------------------------------------------------------------
    def check_version(self):
        records = resources(self.path, RT_VERSION)
        self.expect(len(records) == 1, "one version record (resource 16)")
        if not records:
            return
        try:
            fixed, strings, translations = parse_version_record(records[0][1])
        except (ValueError, struct.error) as error:
            self.expect(False, f"the version record is well-formed ({error})")
            return
        numbers = tuple(int(part) for part in self.version.split(".")) + (0,)
        self.expect(fixed.get("signature") == VS_FIXEDFILEINFO_SIGNATURE,
                    "VS_FIXEDFILEINFO's signature is 0xFEEF04BD")
        for field in ("file", "product"):
            self.expect(fixed.get(field) == numbers,
                        f"the fixed {field} version is {numbers}, not {fixed.get(field)}")
        for field in ("FileVersion", "ProductVersion"):
            self.expect(any(table.get(field) == self.version for table in strings.values()),
                        f"the string {field} is {self.version}, not "
                        f"{[table.get(field) for table in strings.values()]}")
        # Explorer reads the string table that Translation names; another one it never shows.
        self.expect(translations and all(f"{language:04x}{codepage:04x}" in strings
                                         for language, codepage in translations),
                    f"every Translation {translations} has its string table {list(strings)}")

    # --- the icon ---------------------------------------------------------------------------
    def check_icon(self):
        if not self.role.icon:
            return
        groups = resources(self.path, RT_GROUP_ICON)
        self.expect(groups, "an icon group (resource 14)")
        if not groups:
            return
        data = groups[0][1]
        reserved, kind, count = struct.unpack_from("<HHH", data)
        self.expect(reserved == 0 and kind == 1 and len(data) == 6 + 14 * count,
                    "the icon group is a GRPICONDIR of its entries")
        sizes = set()
        for index in range(min(count, (len(data) - 6) // 14)):
            width, height, _, _, _, _, length, image = struct.unpack_from("<BBBBHHIH", data,
                                                                         6 + 14 * index)
            sizes.add((width or 256, height or 256))
            images = resources(self.path, RT_ICON, image)
            self.expect(images and len(images[0][1]) == length,
                        f"icon image {image} is there with the {length} bytes its entry says")
        self.expect({width for width, height in sizes if width == height} >= ICON_SIZES,
                    f"the icon has {sorted(ICON_SIZES)} pixels square, not {sorted(sizes)}")

    def run(self):
        self.check_manifest()
        self.check_version()
        self.check_icon()
        return self.broken


def read_block(data, offset):
    """One VS_VERSIONINFO-style block at offset: (key, value bytes, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    if length < 6 or offset + length > len(data):
        raise ValueError(f"a block of {length} bytes at {offset}")
    end = offset + length
    key_end = offset + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ValueError(f"a key without its end at {offset}")
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = data[value_start:value_start + value_bytes]
    children = []
    child = (value_start + value_bytes + 3) & ~3
    while child < end:
        block = read_block(data, child)
        children.append(block)
        child = (block[3] + 3) & ~3
    return key, value, children, end


def parse_version_record(data):
    key, value, children, _ = read_block(data, 0)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"the record is {key!r}, not VS_VERSION_INFO")
    fixed = {}
    if len(value) >= 52:
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
        fixed = {
            "signature": signature,
            "file": (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF),
            "product": (product_ms >> 16, product_ms & 0xFFFF, product_ls >> 16,
                        product_ls & 0xFFFF),
        }
    strings, translations = {}, []
    for child_key, _, grandchildren, _ in children:
        if child_key == "StringFileInfo":
            for table, _, entries, _ in grandchildren:
                strings[table.lower()] = {name: text.decode("utf-16-le").rstrip("\0")
                                          for name, text, _, _ in entries}
        elif child_key == "VarFileInfo":
            for name, text, _, _ in grandchildren:
                if name == "Translation":
                    translations += [struct.unpack_from("<HH", text, at)
                                     for at in range(0, len(text) - 3, 4)]
    return fixed, strings, translations


def main(arguments):
    if len(arguments) < 2 or not re.fullmatch(r"\d+\.\d+\.\d+", arguments[0]):
        print(__doc__, file=sys.stderr)
        return 2
    version, status = arguments[0], 0
    for argument in arguments[1:]:
        role, _, path = argument.partition("=")
        if role not in ROLES or not Path(path).is_file():
            print(f"not a ROLE=FILE of an existing file: {argument}", file=sys.stderr)
            return 2
        broken = Checker(path, ROLES[role], version).run()
        for rule in broken:
            print(f"FAIL: {Path(path).name} ({role}): {rule}", file=sys.stderr)
        status |= bool(broken)
        if not broken:
            print(f"{Path(path).name} ({role}): every rule holds")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
