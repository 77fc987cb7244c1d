"""The fixture pages and the documents the program must print for them."""

import os

from support.harness import ROOT, ROW_TYPE, SITE_DOMAIN

FOLDER = os.path.join(ROOT, "tests", "fixtures")


def fixture(name):
    with open(os.path.join(FOLDER, name), "rb") as file:
        return file.read()


def page(search_type):
    return fixture(f"search_{search_type}.html")


def expected_document(search_type):
    # The expected documents are written for the default site domain and row type.
    return fixture(f"search_{search_type}.expected.json").replace(
        b".reviews.invalid", b"." + SITE_DOMAIN.encode()).replace(
        b'"type":"file"', b'"type":"' + ROW_TYPE.encode() + b'"')
