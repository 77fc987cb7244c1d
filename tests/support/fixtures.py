"""The fixture pages and the documents the program must print for them."""

import os

FOLDER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")
DOMAIN = os.environ.get("SITE_DOMAIN", "reviews.invalid")


def fixture(name):
    with open(os.path.join(FOLDER, name), "rb") as file:
        return file.read()


def page(search_type):
    return fixture(f"search_{search_type}.html")


def expected_document(search_type):
    # The expected documents are written for the default site domain.
    return fixture(f"search_{search_type}.expected.json").replace(
        b".reviews.invalid", b"." + DOMAIN.encode())
