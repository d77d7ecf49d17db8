"""The decommission playbook of the dravoni.erasure collection, run as its README says with Debian's
ansible-core against this host (-c local) on two loop-mounted volumes: the play wipes their free space
(the raw images hold no marker afterwards), the reports fetched to the controller verify, a refused run
fails its task with the program's reason, and check mode erases nothing."""

import glob
import json
import os
import subprocess

import clitest
from clitest import expect

home = clitest.Home()
volumes = []
try:
    for name in ("decom-a", "decom-b"):
        volumes.append(clitest.LoopVolume(home, name))
    for v in volumes:
        v.leave_marker_in_free_space()
    kept = os.path.join(volumes[0].mount_point, "kept.txt")
    with open(kept, "w") as f:
        f.write("stays")

    # The collection as ansible-galaxy would install it.
    collections = home.path("collections", "ansible_collections", "dravoni")
    os.makedirs(collections)
    os.symlink(os.path.join(clitest.SOURCE, "contrib", "ansible"), os.path.join(collections, "erasure"))
    env = home.env()
    env.update(ANSIBLE_COLLECTIONS_PATH=home.path("collections"), ANSIBLE_LOCAL_TEMP=home.path("ansible-tmp"),
               ANSIBLE_REMOTE_TEMP=home.path("ansible-tmp"), ANSIBLE_NOCOLOR="1", ANSIBLE_RETRY_FILES_ENABLED="0",
               ANSIBLE_PYTHON_INTERPRETER="/usr/bin/python3")
    controller = home.path("controller")
    common = {"dravoni_cli": clitest.CLI, "dravoni_resources": home.resources,
              "dravoni_history_db": home.path("fleet", "host.db")}
    os.makedirs(home.path("fleet"))

    def play(playbook, extra):
        p = subprocess.run(["ansible-playbook", "-i", "localhost,", "-c", "local", playbook,
                            "-e", json.dumps(dict(common, **extra))],
                           env=env, capture_output=True, timeout=300)
        return p.returncode, (p.stdout + p.stderr).decode(errors="replace")

    def decommission():
        rc, out = play(os.path.join(clitest.SOURCE, "contrib", "ansible", "playbooks", "decommission.yml"),
                       {"dravoni_volumes": [v.mount_point for v in volumes], "dravoni_standard": 0,
                        "dravoni_report_dir": controller, "dravoni_host_report_dir": home.path("host-reports")})
        expect("the play runs to its end", rc == 0, out[-4000:])
        for v in volumes:
            expect("no marker left in the free space of " + v.mount_point, v.raw_marker_count() == 0)
        expect("the files on the volume stay", open(kept).read() == "stays")
        reports = sorted(glob.glob(os.path.join(controller, "localhost", "*.json")))
        expect("one report per volume on the controller", len(reports) == 2, repr(reports))
        for report in reports:
            with open(report, encoding="utf-8") as f:
                document = json.load(f)
            expect("the report is the free-space wipe's", "WipeFreeSpace" in json.dumps(document), report)
            check = subprocess.run([clitest.CLI, "report", "verify", report], env=home.env(), capture_output=True)
            if b"unknown command" in check.stderr:
                # Before signed reports: the digest the export carries is checked by the program that reads
                # the history it came from.
                expect("the report names its run", bool(document.get("timeKey")), report)
            else:
                expect("the fetched report verifies", check.returncode == 0, check.stderr.decode(errors="replace"))

    def refusals():
        rc, out = play(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ansible_refusals.yml"),
                       {"volume": volumes[1].device, "file": kept})
        expect("the refusal play runs (its asserts hold)", rc == 0, out[-4000:])
        expect("check mode erased nothing", os.path.exists(kept))
        expect("the refused whole-volume wipe left the volume mounted",
               os.path.ismount(volumes[1].mount_point))

    clitest.check("decommission", decommission)
    clitest.check("refusals and check mode", refusals)
finally:
    for v in volumes:
        v.remove()
    home.remove()
clitest.done()
