"""What the guest printed, and the raw images it left: every check names what it expected."""
import json
import sys

log, nvme_img, sata_img, marker = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4].encode()
markers_before = int(sys.argv[5])
rc, out = {}, {}
for line in open(log, encoding="utf-8", errors="replace"):
    line = line.rstrip("\r\n")
    if line.startswith("@@RC "):
        _, name, code = line.split(" ", 2)
        rc[name] = int(code)
    elif line.startswith("@@JSON "):
        parts = line.split(" ", 2)
        try:
            out[parts[1]] = json.loads(parts[2]) if len(parts) > 2 and parts[2] else {}
        except json.JSONDecodeError:
            out[parts[1]] = {"unparsed": parts[2]}
    elif line.startswith("@@INSMOD-FAILED"):
        print("guest:", line)

failures = []


def expect(what, ok):
    if not ok:
        failures.append(what)


def count(path):
    with open(path, "rb") as f:
        return f.read().count(marker)


nvme = out.get("nvme-info", {}).get("device", {})
expect("nvme info exits 0", rc.get("nvme-info") == 0)
expect("nvme media is nvme", nvme.get("media") == "nvme")
expect("the controller answered identify", nvme.get("nvme", {}).get("read") is True)
expect("OACS says Format NVM", nvme.get("nvme", {}).get("formatSupported") is True)
expect("FNA says no crypto erase", nvme.get("nvme", {}).get("cryptoFormatSupported") is False)
expect("nvme-format offered, nvme-format-crypto not",
       "nvme-format" in nvme.get("methods", []) and "nvme-format-crypto" not in nvme.get("methods", []))
expect("the model and serial are QEMU's", nvme.get("serial") == "DRVGUESTNVME01")
expect("nvme discards", nvme.get("discard") is True)
expect("nvme zeroes ranges itself", nvme.get("writeZeroes") is True)

sata = out.get("sata-info", {}).get("device", {})
expect("sata info exits 0", rc.get("sata-info") == 0)
expect("the disk answered IDENTIFY DEVICE", sata.get("ata", {}).get("read") is True)
expect("QEMU's disk has no ATA security", sata.get("ata", {}).get("securitySupported") is False)
expect("nothing offered for the sata disk", sata.get("methods") == [])
expect("sata discards (TRIM)", sata.get("discard") is True)
expect("sata has no write zeroes", sata.get("writeZeroes") is False)
expect("the sata serial", sata.get("serial") == "DRVGUESTSATA01")

# QEMU answers "success" to a crypto format its FNA denies: never sent.
expect("nvme-format-crypto refused (3)", rc.get("nvme-crypto") == 3)
expect("refused for the method", out.get("nvme-crypto", {}).get("result", {}).get("refusal") == "method")
expect("ata-secure-erase refused (3)", rc.get("sata-secure-erase") == 3)
expect("a device that is not there is not found (5)", rc.get("nvme-missing") == 5)

fmt = out.get("nvme-format", {}).get("result", {})
expect("nvme-format exits 0", rc.get("nvme-format") == 0)
expect("nvme-format purged", fmt.get("outcome") == "purged")
expect("its read-back passed", fmt.get("verification") == "passed")

left = count(nvme_img)
expect(f"no marker left in the NVMe image ({left} found)", left == 0)
kept = count(sata_img)
expect(f"every marker kept on the SATA disk ({kept} of {markers_before})", kept == markers_before)

for f in failures:
    print("FAIL:", f)
if failures:
    print("rc:", rc)
    print("out:", json.dumps(out, ensure_ascii=False)[:3000])
sys.exit(1 if failures else 0)
