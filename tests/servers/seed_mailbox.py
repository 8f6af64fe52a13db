#!/usr/bin/python3
"""Fills one test-server mailbox with a realistic mix of mail for scripts/try:
plain and HTML letters, attachments, verification codes, newsletters, a thread
and something in Sent. Talks IMAP over TLS to the test Dovecot and trusts only
the given CA file.

    seed_mailbox.py --port 31993 --ca ca.pem --user try@olvik.test --password P
"""
import argparse
import imaplib
import ssl
import time
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid
from datetime import datetime, timedelta, timezone

NOW = datetime.now(timezone.utc)


def message(frm, to, subject, minutes_ago, text=None, html=None, msgid=None, in_reply_to=None,
            attachments=(), headers=None):
    msg = EmailMessage()
    msg["From"] = frm
    msg["To"] = to
    msg["Subject"] = subject
    msg["Date"] = format_datetime(NOW - timedelta(minutes=minutes_ago))
    msg["Message-ID"] = msgid or make_msgid(domain="olvik.test")
    if in_reply_to:
        msg["In-Reply-To"] = in_reply_to
        msg["References"] = in_reply_to
    for name, value in (headers or {}).items():
        msg[name] = value
    msg.set_content(text or "")
    if html:
        msg.add_alternative(html, subtype="html")
    for name, mime, data in attachments:
        main, sub = mime.split("/")
        msg.add_attachment(data, maintype=main, subtype=sub, filename=name)
    return msg


def inbox(me):
    thread = "<plan-2024@olvik.test>"
    long_html = "".join(
        f"<p>Раздел {i}. Здесь длинный текст рассылки, чтобы письмо прокручивалось колесом и клавишами.</p>"
        for i in range(1, 60))
    png = bytes.fromhex(
        "89504e470d0a1a0a0000000d4948445200000001000000010806000000" "1f15c4890000000d49444154789c6360f80f0000010101"
        "00189dd4b40000000049454e44ae426082")
    return [
        message("Анна Петрова <anna@corp.example>", me, "Планы на четверг", 600,
                text="Привет! Встречаемся в четверг в 10:00 в переговорной «Север».\n\nАнна", msgid=thread),
        message("Борис Ефимов <boris@corp.example>", me, "Re: Планы на четверг", 540,
                text="Подходит. Возьму проектор.\n\n> Встречаемся в четверг в 10:00", in_reply_to=thread),
        message("Анна Петрова <anna@corp.example>", me, "Re: Планы на четверг", 500,
                text="Отлично, тогда до встречи.", in_reply_to=thread),
        message("Госуслуги <no-reply@gosuslugi.example>", me, "Код подтверждения", 3,
                text="Ваш код подтверждения: 482913. Никому его не сообщайте."),
        message("Банк <info@bank.example>", me, "Вход в интернет-банк", 45,
                text="Код для входа: 7305. Если это были не вы, позвоните в банк.",
                html="<p>Код для входа: <b>7305</b>.</p><p>Если это были не вы, позвоните в банк.</p>"),
        message("Магазин <news@shop.example>", me, "Скидки недели", 120,
                text="Скидки недели в нашем магазине.",
                html="<table width='100%' style='background:#f3f1ff'><tr><td style='padding:20px'>"
                     "<h2>Скидки недели</h2><p>До <b>50%</b> на всё для дома.</p>"
                     "<p><a href='https://shop.example/sale'>Смотреть</a></p>"
                     "<img src='https://shop.example/banner.png' alt='баннер'></td></tr></table>" + long_html,
                headers={"List-Unsubscribe": "<mailto:unsubscribe@shop.example>",
                         "List-Id": "Скидки <news.shop.example>"}),
        message("Служба доставки <track@delivery.example>", me, "Ваш заказ в пути", 240,
                text="Заказ № 4821 передан в доставку.",
                html="<h3>Ваш заказ в пути</h3><p>Заказ <b>№ 4821</b> будет у вас <i>завтра</i>.</p>"),
        message("Ольга Смирнова <olga@corp.example>", me, "Отчёт за март", 1440,
                text="Коллеги, добрый день!\nПрисылаю отчёт за март и фото со склада.\n\nОльга",
                attachments=[("Отчёт за март.txt", "text/plain", "Выручка: 1 000 000\n".encode()),
                             ("склад.png", "image/png", png)]),
        message("GitLab <gitlab@dev.example>", me, "Сборка прошла успешно", 30,
                text="Pipeline #1042 passed.", headers={"Auto-Submitted": "auto-generated"}),
    ]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    context = ssl.create_default_context(cafile=args.ca)
    with imaplib.IMAP4_SSL(args.host, args.port, ssl_context=context) as imap:
        imap.login(args.user, args.password)
        imap.select("INBOX")
        _, found = imap.search(None, "ALL")
        if found and found[0].split():
            print(f"seed: {args.user} already has mail; left as it is")
            return
        flags = "(\\Seen)"
        for msg in inbox(args.user):
            when = imaplib.Time2Internaldate(time.time())
            imap.append("INBOX", "" if "Код" in msg["Subject"] else flags, when, msg.as_bytes())
        sent = message(f"Вы <{args.user}>", "Анна Петрова <anna@corp.example>", "Re: Планы на четверг", 550,
                       text="Буду.", in_reply_to="<plan-2024@olvik.test>")
        imap.append("Sent", flags, imaplib.Time2Internaldate(time.time()), sent.as_bytes())
        print(f"seed: {args.user} has {len(inbox(args.user))} letters in INBOX and one in Sent")


if __name__ == "__main__":
    main()
