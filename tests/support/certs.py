"""A throwaway test authority, made with the openssl command in a temporary folder."""

import ipaddress
import os
import subprocess
import tempfile


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


class Authority:
    """A CA whose certificate is `ca_file`; `issue` makes server certificates signed by it."""

    def __init__(self, folder, name="Test Authority"):
        self.folder = folder
        self._name = name.replace(" ", "_")
        self.ca_file = os.path.join(folder, f"{self._name}.crt")
        self._ca_key = os.path.join(folder, f"{self._name}.key")
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                 "-nodes", "-keyout", self._ca_key, "-out", self.ca_file, "-days", "2",
                 "-subj", f"/CN={name}",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)

    def issue(self, name):
        """(certificate file, key file) for the host name or IP address `name`."""
        try:
            ipaddress.ip_address(name)
            alt_name = f"IP:{name}"
        except ValueError:
            alt_name = f"DNS:{name}"
        stem = os.path.join(self.folder, f"{self._name}-{name}")
        extensions = stem + ".ext"
        with open(extensions, "w") as out:
            out.write(f"subjectAltName={alt_name}\nbasicConstraints=CA:FALSE\n"
                      "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", stem + ".key", "-out", stem + ".csr", "-subj", f"/CN={name}",
                 cwd=self.folder)
        _openssl("x509", "-req", "-in", stem + ".csr", "-CA", self.ca_file, "-CAkey",
                 self._ca_key, "-CAcreateserial", "-days", "2", "-out", stem + ".crt",
                 "-extfile", extensions, cwd=self.folder)
        return stem + ".crt", stem + ".key"


class TestCertificates:
    """Everything a test needs: a trusted authority and its certificate for `host` (and for
    127.0.0.1, for an https proxy), one for another name, and one from an untrusted authority.
    Use as a context manager; the folder goes when it ends."""

    def __init__(self, host):
        self._tmp = tempfile.TemporaryDirectory(prefix="review-search-certs-")
        folder = self._tmp.name
        self.authority = Authority(folder)
        self.trusted_ca_file = self.authority.ca_file
        self.host = self.authority.issue(host)
        self.loopback = self.authority.issue("127.0.0.1")
        self.other_name = self.authority.issue("other-name.invalid")
        self.untrusted = Authority(folder, "Untrusted Authority").issue(host)

    def close(self):
        self._tmp.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
