"""A per-user install root as a user's machine holds it (versions/<v>/ with
the whole application folder, and `current` leading to the one that runs),
and an update package for it: a tar.gz of such a folder signed with Debian's
minisign, published in a feed folder that the stand-in serves."""
import base64
import json
import os
import shutil
import subprocess
import tarfile

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")
DESKTOP_FILE = "com.tallimer.client.desktop"


def make_app_folder(folder, client, runtime):
    """The application folder: both programs, the icons and the desktop file."""
    os.makedirs(folder)
    shutil.copy2(client, os.path.join(folder, "orvex-client"))
    shutil.copy2(runtime, os.path.join(folder, "orvex-runtime"))
    shutil.copytree(os.path.join(RESOURCES, "icons"), os.path.join(folder, "icons"))
    shutil.copy2(os.path.join(RESOURCES, DESKTOP_FILE), os.path.join(folder, DESKTOP_FILE))


def lay_out(root, version, client, runtime):
    """root/versions/<version>/ and root/current leading there; the program to
    start, through the link, as a desktop launcher starts it."""
    make_app_folder(os.path.join(root, "versions", version), client, runtime)
    os.symlink(f"versions/{version}", os.path.join(root, "current"))
    return os.path.join(root, "current", "orvex-client")


def next_version(version):
    """The version with its last number raised by one: strictly newer."""
    parts = version.split(".")
    parts[-1] = str(int(parts[-1]) + 1)
    return ".".join(parts)


class Release:
    """One published update: the package, its signature and the feed."""

    def __init__(self, updates, app_folder, version, secret_key, base_url, notes):
        self.version, self.notes = version, notes
        name = f"orvex-{version}.tar.gz"
        files = os.path.join(updates, "files")
        os.makedirs(files, exist_ok=True)
        self.package = os.path.join(files, name)
        # The application folder's files at the top of the archive.
        with tarfile.open(self.package, "w:gz", compresslevel=1) as tar:
            for entry in sorted(os.listdir(app_folder)):
                tar.add(os.path.join(app_folder, entry), arcname=entry)
        self.size = os.path.getsize(self.package)
        signature = self.package + ".minisig"
        subprocess.run(["minisign", "-S", "-s", secret_key, "-m", self.package, "-x", signature,
                        "-t", f"file:{name}"], check=True, capture_output=True, stdin=subprocess.DEVNULL)
        with open(signature, "rb") as f:
            signed = base64.b64encode(f.read()).decode()
        feed = {"version": version, "notes": notes, "pub_date": "2026-12-17T10:00:00Z",
                "platforms": {"linux-x86_64": {"url": f"{base_url}/updates/files/{name}", "signature": signed}}}
        with open(os.path.join(updates, "latest.json"), "w") as f:
            json.dump(feed, f)
