#!/usr/bin/env python3
"""check-winget-manifest.py VERSION DIR: checks the winget manifest in DIR (winget-manifest)
against the installers beside it: the three files agree on the package and its version and
each names its own type, every installer's URL ends in a file of DIR whose SHA-256 it gives,
the switches install silently, and the MSI's product code is the package's. Every broken
rule is printed; the exit status is 1 when any is broken."""

import hashlib
import subprocess
import sys
from pathlib import Path

import yaml

IDENTIFIER = "Zorvik.TorvaLx2Updater"
KINDS = {"": "version", ".installer": "installer", ".locale.en-US": "defaultLocale"}
SILENT = {"nullsoft": "/S", "msi": "/qn"}


def msi_product_code(msi):
    rows = subprocess.run(["msiinfo", "export", str(msi), "Property"], capture_output=True,
                          text=True, check=True).stdout.splitlines()
    return dict(row.rstrip("\r").split("\t", 1) for row in rows[3:] if "\t" in row)["ProductCode"]


def check(version, folder):
    broken = []
    manifests = {}
    for suffix, kind in KINDS.items():
        path = folder / f"{IDENTIFIER}{suffix}.yaml"
        if not path.is_file():
            return [f"no {path.name}"]
        manifests[kind] = manifest = yaml.safe_load(path.read_text(encoding="utf-8"))
        for key, want in (("PackageIdentifier", IDENTIFIER), ("PackageVersion", version),
                          ("ManifestType", kind), ("ManifestVersion", "1.6.0")):
            if manifest.get(key) != want:
                broken.append(f"{path.name}: {key} is {want!r}, not {manifest.get(key)!r}")
    installers = manifests["installer"].get("Installers") or []
    if {entry.get("InstallerType") for entry in installers} != set(SILENT):
        broken.append(f"installers of the types {sorted(SILENT)}")
    if manifests["installer"].get("Scope") != "machine":
        broken.append("the installers are per-machine (Scope: machine)")
    for entry in installers:
        kind, url = entry.get("InstallerType"), str(entry.get("InstallerUrl", ""))
        local = folder / url.rsplit("/", 1)[-1]
        if not url.startswith("https://") or not local.is_file():
            broken.append(f"{kind}: {url} is an https address of a file of the release")
            continue
        digest = hashlib.sha256(local.read_bytes()).hexdigest().upper()
        if str(entry.get("InstallerSha256", "")).upper() != digest:
            broken.append(f"{kind}: InstallerSha256 is {digest}, the sum of {local.name}")
        if (entry.get("InstallerSwitches") or {}).get("Silent") != SILENT.get(kind):
            broken.append(f"{kind}: the silent switch is {SILENT.get(kind)}")
        if kind == "msi" and entry.get("ProductCode") != msi_product_code(local):
            broken.append(f"msi: ProductCode is {msi_product_code(local)}, the package's")
    return broken


def main(arguments):
    if len(arguments) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    broken = check(arguments[0], Path(arguments[1]))
    for rule in broken:
        print(f"FAIL: winget manifest: {rule}", file=sys.stderr)
    if not broken:
        print("winget manifest: matches the installers")
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
