#!/usr/bin/python3
"""The Printer Application's web pages in headless Chromium, as people use them.

The administrator adds the printer by typing its address, looks at its status
page and at PAPPL's printing defaults, then sets a cover and a watermark on the
Job Functions page; another user is refused that page. Each page is saved as a
screenshot in the output directory. The job that proves the defaults is sent
by the test that runs this script.

usage: web_pages.py PORT ADMIN:PASSWORD USER:PASSWORD PRINTER-HOST OUTPUT-DIR
Exits 0 when every step did what a person would see it do.
"""
import os
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-dev-shm-usage", "--window-size=1200,1800", "--user-data-dir=" + profile):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def check(condition, what, page):
    if not condition:
        sys.exit("FAILED: %s\n--- page %s ---\n%s" % (what, page.current_url, page.page_source[:4000]))


def save(page, output, name):
    path = os.path.join(output, name + ".png")
    page.save_screenshot(path)
    print("screenshot:", path)


def submit(page):
    page.find_element(By.CSS_SELECTOR, "form#form input[type=submit]").click()


def main():
    port, admin, user, printer_host, output = sys.argv[1:6]
    os.makedirs(output, exist_ok=True)
    base = "http://127.0.0.1:%s" % port
    with tempfile.TemporaryDirectory() as profiles:
        page = browser(os.path.join(profiles, "admin"))
        try:
            wait = WebDriverWait(page, 30)
            # The browser's login box, answered as the address carries it.
            page.get("http://%s@127.0.0.1:%s/addprinter" % (admin, port))
            page.find_element(By.NAME, "printer_name").send_keys("office")
            Select(page.find_element(By.ID, "device_uri")).select_by_visible_text("Network Printer")
            page.find_element(By.ID, "hostname").send_keys(printer_host)
            Select(page.find_element(By.NAME, "driver_name")).select_by_visible_text("Velmora Office")
            save(page, output, "add-printer")
            submit(page)
            wait.until(lambda p: "/office" in p.current_url)

            page.get(base + "/office/")
            check("Velmora Office" in page.page_source and "Job Functions" in page.page_source,
                  "the status page names the printer and links its functions", page)
            save(page, output, "status")

            page.get(base + "/office/printing")
            check("Two-Sided" in page.page_source or "2-Sided" in page.page_source, "the printing defaults page", page)
            check("cover-mode" not in page.page_source, "vendor attributes only on the functions page", page)
            save(page, output, "printing-defaults")

            page.get(base + "/office/media")
            check("Bypass Tray" in page.page_source and ">Thick<" in page.page_source,
                  "trays and paper types in the printer description's words", page)
            save(page, output, "media")

            page.get(base + "/office/functions")
            for name in ("access-code", "box-password", "management-code"):
                check(page.find_element(By.ID, name).get_attribute("type") == "password", name + " is masked", page)
            check(page.find_element(By.ID, "box-number").get_attribute("max") == "9999", "the box number's range", page)
            save(page, output, "functions")
            Select(page.find_element(By.ID, "cover-mode")).select_by_visible_text("Cover Paper for the First Page")
            Select(page.find_element(By.ID, "watermark")).select_by_visible_text("On")
            text = page.find_element(By.ID, "watermark-text")
            text.clear()
            text.send_keys("WEBDRAFT")
            submit(page)
            wait.until(lambda p: p.find_elements(By.CLASS_NAME, "banner"))
            banner = page.find_element(By.CLASS_NAME, "banner").text
            check(banner == "Changes saved.", "the form is saved (banner: %r)" % banner, page)
            selected = Select(page.find_element(By.ID, "cover-mode")).first_selected_option.text
            check(selected == "Cover Paper for the First Page", "the page shows the new default", page)
            save(page, output, "functions-saved")
        finally:
            page.quit()

        page = browser(os.path.join(profiles, "user"))
        try:
            page.get("http://%s@127.0.0.1:%s/office/functions" % (user, port))
            check("Forbidden" in page.page_source and "cover-mode" not in page.page_source,
                  "another user is refused", page)
            save(page, output, "functions-other-user")
        finally:
            page.quit()


if __name__ == "__main__":
    main()
